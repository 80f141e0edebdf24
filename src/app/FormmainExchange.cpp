// The main window's author export and import commands: one-line forwarders to the commands of
// exchange/, which are handed what they need from the window.
#include "app/Formmain.h"
#include "app/formshuju.h"
#include "exchange/ImportExportCommands.h"
#include "session/Session.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QRadioButton>
#include <QTabWidget>

namespace {

// An import added authors: the author list, when its page is the one on screen, shows them at once
// (another page loads its list when it is switched to; one the account may not view loads nothing).
void showImportedAuthors(Tmain *w)
{
    QTabWidget *pages = w->RzPageControl1;
    if (!pages->isHidden() && pages->isTabVisible(pages->currentIndex()) &&
        pages->currentWidget() == w->TabSheet2)
        w->wanglaisua->trigger();
}

// The window's export and import commands, made once with what they need from the window.
ImportExportCommands &importExport(Tmain *w, Session &session, Tshuju *data)
{
    auto *commands = w->findChild<ImportExportCommands *>();
    if (!commands) {
        ImportExportCommands::Window window{
            w, [&session](const char *command) { session.requireRight(command); },
            [w] { return w->RadioButton1->isChecked(); }, [w] { showImportedAuthors(w); },
            [w] {
                if (w->TreeUtil)
                    w->TreeUtil->FillTree();
            }};
        commands = new ImportExportCommands(session.connection(), *data->FDQuery1, std::move(window), w);
    }
    return *commands;
}

} // namespace

void Tmain::daochuExecute() { importExport(this, m_session, m_companions.data).exportAuthors(); }
void Tmain::daoruExecute() { importExport(this, m_session, m_companions.data).importAuthors(); }
void Tmain::daoexclExecute() { importExport(this, m_session, m_companions.data).importAuthorsFromWorkbook(); }
void Tmain::daofenleiExecute()
{
    importExport(this, m_session, m_companions.data).importCategoriesFromWorkbook();
}
