// The main window's backup, restore and compaction: one-line forwarders to the commands of
// exchange/BackupCommands, which are handed what they need; export and import are in
// FormmainExchange.cpp.
#include "app/Formmain.h"
#include "app/ReloadShown.h"
#include "attachments/AttachmentStrip.h"
#include "maintenance/BackupCommands.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "security/DatabasePasswordPrompt.h"
#include "session/Session.h"
#include "session/WorkFolder.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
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

} // namespace

void reloadShownData(Tmain *window)
{
    if (window->TreeUtil)
        window->TreeUtil->FillTree();
    if (QAction *refresh = refreshOfShownPage(window))
        refresh->trigger();
    runGuarded([window] { window->xianshi(); });
    window->showPasswordNotice();
}

// The commands of the menu 数据备份 (exchange/BackupCommands.cpp), with what they need.
static BackupCommands backupCommandsOf(Tmain *window)
{
    return BackupCommands(
        window, window->pageContext(), WorkFolder::path(WorkFolder::backupName()), askInWindow(window),
        [window] { reloadShownData(window); },
        [window](std::function<void()> afterNextLogin) { window->returnToLogin(std::move(afterNextLogin)); });
}

void Tmain::setupExchangeCommands()
{
    const std::pair<QAction *, void (Tmain::*)()> commands[] = {
        {daochu, &Tmain::daochuExecute},   {daoru, &Tmain::daoruExecute},
        {daoexcl, &Tmain::daoexclExecute}, {daofenlei, &Tmain::daofenleiExecute},
        {beifen, &Tmain::beifenExecute},   {huifu, &Tmain::huifuExecute},
    };
    // The handler is captured through a copy: clang before 16 cannot capture a structured binding.
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this, guarded([this, run = handler] { (this->*run)(); }));
    connect(m_maintenanceActions.compact, &QAction::triggered, this, guarded([this] { yasuoExecute(); }));
    connect(m_maintenanceActions.rebuildFullText, &QAction::triggered, this,
            guarded([this] { suoyinExecute(); }));
}

void Tmain::beifenExecute() { backupCommandsOf(this).backup(); }

void Tmain::huifuExecute() { backupCommandsOf(this).restore(); }

// Nothing of the session survives: the account, its rights, the rows loaded into the editors, the
// current book and the windows opened from this one. The login window reads the accounts of the
// catalogue as it is now. `afterNextLogin` runs once the main window shows again.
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
    ScrollBox1->forgetCopies();
    runGuarded([this] { xianshi(); });
    hide();
    m_companions.showLogin();
}

void Tmain::yasuoExecute() { backupCommandsOf(this).compact(); }

void Tmain::suoyinExecute() { backupCommandsOf(this).rebuildFullText(); }
