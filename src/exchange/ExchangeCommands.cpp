// The main window's export and import commands (ImportExportCommands), backup and restore.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/WorkFolder.h"
#include "app/formshuju.h"
#include "exchange/Backup.h"
#include "exchange/ImportExportCommands.h"
#include "exchange/ReloadShown.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "security/DatabasePasswordPrompt.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
#include <QTabWidget>

namespace {

// The command that loads the list of the page on screen, as a page switch runs it; null when the
// page shown is one the account may not view.
QAction *refreshOfShownPage(Tmain *w)
{
    QTabWidget *pages = w->RzPageControl1;
    if (pages->isHidden() || !pages->isTabVisible(pages->currentIndex()))
        return nullptr;
    QWidget *page = pages->currentWidget();
    const std::pair<QWidget *, QAction *> refreshes[] = {
        {w->TabSheet1, w->htshua},  {w->TabSheet2, w->wanglaisua}, {w->TabSheet3, w->yonghushua},
        {w->TabSheet4, w->ht2shua}, {w->TabSheet5, w->quanxian},
    };
    for (const auto &[shown, refresh] : refreshes)
        if (shown == page)
            return refresh;
    return nullptr;
}

// An import added authors: the author list, when its page is the one on screen, shows them at once
// (another page loads its list when it is switched to).
void showImportedAuthors(Tmain *w)
{
    if (w->RzPageControl1->currentWidget() == w->TabSheet2)
        if (QAction *refresh = refreshOfShownPage(w))
            refresh->trigger();
}

// The window's export and import commands, made once with what they need from the window.
ImportExportCommands &importExport(Tmain *w)
{
    auto *commands = w->findChild<ImportExportCommands *>();
    if (!commands) {
        ImportExportCommands::Window window{w, [w](const char *command) { w->requireRight(command); },
                                            [w] { return w->RadioButton1->isChecked(); },
                                            [w] { showImportedAuthors(w); },
                                            [w] {
                                                if (w->TreeUtil)
                                                    w->TreeUtil->FillTree();
                                            }};
        commands = new ImportExportCommands(forms::login->FDConnection1, *forms::shuju->FDQuery1,
                                            std::move(window), w);
    }
    return *commands;
}

} // namespace

void reloadShownData(Tmain *window)
{
    if (window->TreeUtil)
        window->TreeUtil->FillTree();
    if (QAction *refresh = refreshOfShownPage(window))
        refresh->trigger();
    runGuarded([window] { window->xianshi(); });
}

void Tmain::setupExchangeCommands()
{
    const std::pair<QAction *, void (Tmain::*)()> commands[] = {
        {daochu, &Tmain::daochuExecute},   {daoru, &Tmain::daoruExecute},
        {daoexcl, &Tmain::daoexclExecute}, {daofenlei, &Tmain::daofenleiExecute},
        {beifen, &Tmain::beifenExecute},   {huifu, &Tmain::huifuExecute},
    };
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this, guarded([this, handler] { (this->*handler)(); }));
}

void Tmain::daochuExecute() { importExport(this).exportAuthors(); }
void Tmain::daoruExecute() { importExport(this).importAuthors(); }
void Tmain::daoexclExecute() { importExport(this).importAuthorsFromWorkbook(); }
void Tmain::daofenleiExecute() { importExport(this).importCategoriesFromWorkbook(); }

void Tmain::beifenExecute()
{
    requireRight("beifen");
    exchange::backupDatabase(forms::login->FDConnection1, WorkFolder::path(WorkFolder::backupName()));
    Dialogs::showMessage(QStringLiteral("备份文件文件为：Zendok.bak 已经生成！"));
}

void Tmain::huifuExecute()
{
    requireRight("huifu");
    // A backup made under another database password is restored with that password, asked for.
    const QString kept = exchange::restoreDatabase(
        forms::login->FDConnection1, WorkFolder::path(WorkFolder::backupName()), askInWindow(this));
    // Nothing on screen may go on showing the replaced database.
    reloadShownData(this);
    QString message = QStringLiteral("备份文件已经恢复，请重新登录！");
    if (!kept.isEmpty())
        message += QStringLiteral("\n恢复前的数据库已保存为：") + QFileInfo(kept).fileName();
    Dialogs::showMessage(message);
}
