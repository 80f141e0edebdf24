#pragma once
#include <QObject>

struct PageContext;
class AccountPage;
class PermissionPage;
class QAction;
class QMenu;
class QWidget;

// The commands of accounts and rights: the actions yonghushua (refresh), yonghuedit and yonghdel
// with the account grid's context menu PopupMenu4 and the page 用户列表, and quanxian (refresh) with
// the page 权限设置. The actions belong to the window they are made for (its keys and rights find
// them there); the window only shows them.
class AccountCommands : public QObject {
    Q_OBJECT
public:
    explicit AccountCommands(QWidget *window);

    // The pages, once the catalogue is open; each made once.
    AccountPage *createAccountPage(const PageContext &context, QWidget *parent);
    PermissionPage *createPermissionPage(const PageContext &context, QWidget *parent);

    QAction *refreshAccounts() const { return m_refreshAccounts; }
    QAction *editAccount() const { return m_editAccount; }
    QAction *removeAccount() const { return m_removeAccount; }
    QAction *refreshRights() const { return m_refreshRights; }
    QMenu *accountMenu() const { return m_accountMenu; }

private:
    QAction *m_refreshAccounts;
    QAction *m_editAccount;
    QAction *m_removeAccount;
    QAction *m_refreshRights;
    QMenu *m_accountMenu;
    AccountPage *m_accountPage = nullptr;
    PermissionPage *m_permissionPage = nullptr;
};
