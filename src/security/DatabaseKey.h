#pragma once
#include <QString>
#include <functional>
#include <optional>

// Database passwords and keys. The key is what SQLCipher encrypts the file with; the password is
// what the user types. An empty password stands for the built-in key, which every copy of the
// program knows: a file under it is encrypted but not private.
namespace DatabaseKey {

QString builtInKey();
QString keyForPassword(const QString &password);

// Whether a file opens with `key`. Read-only: the file is never changed, whatever the answer.
enum class Check {
    Opens,
    NotOpening, // a wrong key, or no database at all: SQLCipher cannot tell the two apart
    Damaged,    // the first page opens with the key, the schema does not read
    Unreadable, // missing, locked, or a crashed write still to be rolled back
};
Check check(const QString &path, const QString &key);

// Whether the file could be a database encrypted by this program: whole pages, and not a plain
// SQLite file. A text file or a plain database never asks for a password.
bool mayBeEncrypted(const QString &path);

// Asks the user for the password of `fileName` until `opens` accepts one; the number of tries is
// the asker's. Returns the accepted password, or nothing when the user gave up.
using Opens = std::function<bool(const QString &password)>;
using Ask = std::function<std::optional<QString>(const QString &fileName, const Opens &opens)>;

}
