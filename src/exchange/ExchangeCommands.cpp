// The main window's backup and restore; its export and import commands are in app/FormmainExchange.cpp.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/WorkFolder.h"
#include "app/formshuju.h"
#include "exchange/Backup.h"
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
