// The subsystems' command objects, made once the pages exist, with what they act on; and what the
// window does when the catalogue under them changed.
#include "app/Formmain.h"
#include "app/formshuju.h"
#include "attachments/AttachmentStrip.h"
#include "authors/AuthorCommands.h"
#include "authors/AuthorPage.h"
#include "books/BatchCommands.h"
#include "books/BookCommands.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "exchange/ImportExportCommands.h"
#include "maintenance/BackupCommands.h"
#include "maintenance/DatabasePasswordCommand.h"
#include "platform/DBGridEh.h"
#include "platform/Guard.h"
#include "reader/ReaderCommands.h"
#include "security/DatabasePasswordPrompt.h"
#include "session/Session.h"
#include "session/WorkFolder.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"
#include "users/AccountCommands.h"
#include "users/AccountPage.h"
#include "users/PermissionPage.h"
#include "users/RightsEnforcement.h"

#include <QAction>
#include <QApplication>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>

void Tmain::wireCommands()
{
    const PageContext context = m_session.pageContext();
    const auto shownPage = [this] { return m_pages->currentWidget(); };
    new BookCommands(
        context, m_bookActions,
        {m_bookListPage, m_bookPage, shownPage, [this](QWidget *page) { m_pages->setCurrentWidget(page); }},
        this);
    connect(m_permissionPage, &PermissionPage::ownRightsSaved, this, [this] {
        m_session.reloadRights();
        applyRights();
    });
    RightsEnforcement::watchHiddenPages(m_pages);
    connect(m_pages, &QTabWidget::currentChanged, this, guarded([this] { RzPageControl1Change(); }));

    // An import added authors: the author list, when its page is the one on screen, shows them at
    // once (another page loads its list when it is switched to; one the account may not view loads
    // nothing).
    const auto showImportedAuthors = [this] {
        if (!m_pages->isHidden() && m_pages->isTabVisible(m_pages->currentIndex()) &&
            m_pages->currentWidget() == m_authorPage)
            m_authorCommands->refresh()->trigger();
    };
    auto *importExport = new ImportExportCommands(
        m_session.connection(), *m_companions.data->FDQuery1,
        {this, context.requireRight, [this] { return m_exchangeActions.csvChosen->isChecked(); },
         showImportedAuthors, [this] { m_categories->reload(); }},
        this);
    importExport->connectActions(m_exchangeActions);
    auto *backups = new BackupCommands(
        this, context, WorkFolder::path(WorkFolder::backupName()), askInWindow(this),
        [this] { reloadShownData(); },
        [this](std::function<void()> afterNextLogin) { returnToLogin(std::move(afterNextLogin)); });
    backups->connectActions(m_exchangeActions, m_maintenanceActions);
    wireDatabasePassword(findChild<QAction *>(QStringLiteral("dbmima")),
                         {this, context.connection, context.account, [this] { reloadShownData(); },
                          [this] { m_exchangeActions.backup->trigger(); }});

    m_strip->connectTo(context,
                       {[this] { return m_session.currentBook; }, m_attachmentActions.addToBook,
                        m_attachmentActions.add, m_attachmentActions.remove, m_attachmentActions.edit,
                        m_attachmentActions.stripMenu, m_bookPage, m_bookPage->attachmentChoices(),
                        &WorkFolder::createScratchFile, m_companions.showPicture});
    connect(m_strip, &AttachmentStrip::filesStored, m_bookPage, &BookEditorPage::takeDetailsFrom);
    m_strip->followBookGrids({m_bookListPage->bookGrid, m_bookPage->bookGrid}, &m_bookListPage->bookList(),
                             [this](int book) { m_session.currentBook = book; });

    new BatchCommands(context,
                      {m_bookActions.batchImport,
                       m_bookActions.batchExport,
                       statusBar(),
                       this,
                       [this] { return m_categories->selectedCategory(); },
                       [this] { return m_categories->selectedCaption(); },
                       [this]() -> FDQuery * {
                           QWidget *shown = m_pages->currentWidget();
                           return shown == m_bookListPage || shown == m_bookPage ? &m_bookListPage->bookList()
                                                                                 : nullptr;
                       },
                       [this](bool) { reloadShownData(); },
                       {m_categories->tree()->viewport(), m_bookListPage->bookGrid->viewport()}},
                      this);

    auto *reader = new ReaderCommands(m_session,
                                      {m_attachmentActions.stripMenu, m_bookActions.listMenu, m_settingsMenu,
                                       m_quit, m_bookListPage->bookGrid, &m_bookListPage->bookList(),
                                       m_bookListPage->searchEdit, [this] { m_strip->yueduExecute(); }},
                                      this);
    m_strip->setReader([reader](qint64 attachment) { reader->readAttachment(attachment); },
                       [reader] { return reader->readsOnDoubleClick(); });
    createShortcuts();
    holdTreeWidth(201); // once the pages are there: the splitter keeps room for their least width
}

void Tmain::reloadShownData()
{
    m_categories->reload();
    // The list of the page on screen, as a page switch loads it; none when the account may not view it.
    if (!m_pages->isHidden() && m_pages->isTabVisible(m_pages->currentIndex()))
        if (QAction *refresh = refreshActionOf(m_pages->currentWidget()))
            refresh->trigger();
    runGuarded([this] { m_strip->xianshi(); });
    showPasswordNotice();
}

// Nothing of the session survives: the account, its rights, the rows loaded into the editors, the
// current book and the windows opened from this one. The login window reads the accounts of the
// catalogue as it is now.
void Tmain::returnToLogin(std::function<void()> afterNextLogin)
{
    m_afterNextLogin = std::move(afterNextLogin);
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible())
            window->hide();
    m_session.logOut(); // no account, no right, no current book until the next login
    m_bookPage->forgetLoaded();
    m_authorPage->forgetLoaded();
    m_accountPage->forgetLoaded();
    m_strip->forgetCopies();
    runGuarded([this] { m_strip->xianshi(); });
    hide();
    m_companions.showLogin();
}
