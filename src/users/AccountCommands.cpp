/*
 * Makes the window's commands for the account and rights pages and the account grid's context
 * menu, and hands them to the two pages, making each page on its first request. The actions are
 * parented to the window. The menu holds the remove and edit actions, in that order.
 */
#include "users/AccountCommands.h"
#include "users/AccountPage.h"
#include "users/PermissionPage.h"
#include "widgets/CommandItems.h"

#include <QAction>
#include <QMenu>

AccountCommands::AccountCommands(QWidget *window) : QObject(window)
{
    using CommandItems::makeAction;
    const QString refreshTip = QStringLiteral("重新读取本页的列表");
    m_refreshAccounts =
        makeAction(window, "yonghushua", QStringLiteral("yonghushua"), refreshTip, Qt::Key_F5);
    m_refreshRights = makeAction(window, "quanxian", QStringLiteral("权限刷"), refreshTip, Qt::Key_F5);
    // Del is shown in the menu; the key is the grid's (the main window's keyboard).
    m_removeAccount = makeAction(window, "yonghdel", QStringLiteral("删除"),
                                 QStringLiteral("删除列表中选中的用户"), QKeySequence::Delete);
    m_editAccount = makeAction(window, "yonghuedit", QStringLiteral("修改"),
                               QStringLiteral("把列表中选中的用户读入编辑区修改"));
    m_accountMenu = CommandItems::makeMenu(window, "PopupMenu4");
    CommandItems::addItem(m_accountMenu, "MenuItem10", m_removeAccount);
    CommandItems::addItem(m_accountMenu, "MenuItem11", m_editAccount);
}

AccountPage *AccountCommands::createAccountPage(const PageContext &context, QWidget *parent)
{
    // Made on the first call only: later calls return the same page and ignore the context and
    // parent they pass.
    if (!m_accountPage)
        m_accountPage = new AccountPage(context, m_refreshAccounts, m_editAccount, m_removeAccount,
                                        m_accountMenu, parent);
    return m_accountPage;
}

PermissionPage *AccountCommands::createPermissionPage(const PageContext &context, QWidget *parent)
{
    // Made on the first call only, like the account page; a later context or parent is not used.
    if (!m_permissionPage)
        m_permissionPage = new PermissionPage(context, m_refreshRights, parent);
    return m_permissionPage;
}
