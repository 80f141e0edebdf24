#pragma once
#include "platform/FDConnection.h"
#include "platform/PageContext.h"
#include "session/Rights.h"

#include <QString>
#include <optional>

// What one run of the program works with once the catalogue is open: the one database connection,
// the logged-in account with its rights, and the state that crosses pages (the current book). Made
// before the login window, which opens the connection and logs the account in; every window, page
// and command set is handed it (or the part it needs) when it is made.
class Session {
public:
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    FDConnection &connection() { return m_connection; }

    // Key of the logged-in account, 0 when nobody is logged in.
    int account() const { return m_account; }
    const QString &accountName() const { return m_accountName; }
    // Reads the account's rights from the catalogue.
    void logIn(int account, const QString &name);
    // The account's rights were changed: read them again.
    void reloadRights();
    // The session ended (a restore): no account and no right until the next login.
    void logOut();

    // Null before the first login: no account is known then and nothing is restricted.
    const Rights::AccountRights *rights() const { return m_rights ? &*m_rights : nullptr; }
    void setRights(const Rights::AccountRights &rights) { m_rights = rights; }
    // By the command's name in Rights::commands(); a name outside the map is refused.
    bool hasRight(const char *command) const { return Rights::allows(rights(), command); }
    // DataError naming the missing right.
    void requireRight(const char *command) const { Rights::require(rights(), command); }

    // What a page or a command set is handed: the connection, the account and its rights, read
    // from this session whenever asked.
    PageContext pageContext();

    // The current book (clicked in a book grid or loaded into the editor), 0 when none.
    int currentBook = 0;
    // The book editor holds an existing book (a save changes it) rather than a new one.
    bool editingExisting = false;

private:
    FDConnection m_connection;
    int m_account = 0;
    QString m_accountName;
    std::optional<Rights::AccountRights> m_rights;
};
