#include "session/Session.h"

void Session::logIn(int account, const QString &name)
{
    m_account = account;
    m_accountName = name;
    m_rights = Rights::load(m_connection, account);
}

void Session::reloadRights() { m_rights = Rights::load(m_connection, m_account); }

void Session::logOut()
{
    m_account = 0;
    m_accountName.clear();
    // No right at all: no rights would be the state before the first login, which allows all.
    m_rights = Rights::AccountRights::none();
    currentBook = 0;
    editingExisting = false;
}

PageContext Session::pageContext()
{
    return PageContext{m_connection, [this] { return account(); },
                       [this](const char *command) { return hasRight(command); },
                       [this](const char *command) { requireRight(command); }};
}
