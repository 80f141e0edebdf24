#pragma once
#include "platform/RecordField.h"

#include <QList>
#include <QString>
#include <optional>

class FDCommand;
class FDQuery;

// Statements and writes of the account list (table user). Passwords are only ever stored as
// Argon2id hashes; keys always go into statements as decimal integers.
namespace AccountStore {

// The account's columns with their place in the editor. The password column (passw) is written only
// as a hash and never read back into the editor.
const QList<RecordField> &fields();
inline constexpr char passwordColumn[] = "passw";

struct Account {
    Record values; // the text columns by name: yonghu, zhiwei, beizhu
    // What to store as the password: a typed password (empty included) is hashed and replaces the
    // stored one; none keeps the stored hash.
    std::optional<QString> password;
    // The hash read by load(). Only written when an account saved without a typed password has
    // been deleted meanwhile and is written as a new row, so it keeps its password.
    QString storedHash;
};

// The list behind the page's grid: id, yonghu, zhiwei by key. Passwords and remarks are not listed.
void openList(FDQuery &query);
// Reads one account for the editor; DataError when it no longer exists. NULL columns read as "".
Account load(FDQuery &query, int id);
// Writes through the live result: the row `id` when editing (a row deleted meanwhile is written as a
// new one), else a new row. Returns the row's key.
int save(FDQuery &query, const Account &account, std::optional<int> id);
// The hash to store for the account's typed password, none when it keeps the stored one. The slow
// step, so callers make it before they open a transaction.
std::optional<QString> passwordHash(const Account &account);
// save() with the hash made beforehand.
int save(FDQuery &query, const Account &account, std::optional<int> id, const std::optional<QString> &hash);
void remove(FDCommand &command, int id);

struct Entry {
    int id = 0;
    QString name;
};
// Every account, in key order, for choosing one.
QList<Entry> entries(FDQuery &query);

}
