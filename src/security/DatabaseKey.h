#pragma once
#include <QString>
#include <functional>
#include <optional>

// Database passwords and keys. The key is what SQLCipher encrypts the file with; the password is
// what the user types. An empty password stands for the built-in key, which every copy of the
// program knows: a file under it is encrypted but not private.
namespace DatabaseKey {

QString builtInKey();

// An owner's password is stretched with Argon2id into a raw key for SQLCipher, given as
// "x'<key><salt>'", so SQLCipher applies no derivation of its own. The salt is the file's first 16
// bytes, which SQLCipher keeps in the clear and which a byte-for-byte copy (the start-up copy, a
// backup) carries along: a file opens with its password alone, before anything of it is
// decrypted. The salt's first byte names the cost the key was derived with, so a later release can
// raise the cost without losing the files made before. An empty password stands for the built-in
// key, which SQLCipher derives itself, as files under it always have been.
enum class Cost {
    Standard, // what the program uses: 1 GiB and 5 passes, seconds per try
    Quick,    // the least libsodium allows: for tests, which derive many keys
};
void setCost(Cost cost);

// A new key for `password` with a fresh salt, for a file about to be written. Takes seconds and a
// gigabyte at the standard cost: never on the user interface thread. Throws DataError when the
// memory cannot be had.
QString newKeyForPassword(const QString &password);
// The key under which `path` opens with `password`: the Argon2id key with the file's salt, or the
// password itself for a file made by an earlier release, whose key SQLCipher derived (PBKDF2).
// Nothing when neither opens. Slow like the above.
std::optional<QString> keyOpening(const QString &path, const QString &password);
// Whether the key is one derived by the program from an owner's password (not the built-in key,
// not ZENDOK_DB_KEY, not an earlier release's password).
bool isDerived(const QString &key);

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

// Asks the user for the password of `fileName` until `opens` gives the key it opens with; the
// number of tries is the asker's. Returns that key, or nothing when the user gave up. `opens` is
// slow (see keyOpening): the asker runs it off the user interface thread.
using Opens = std::function<std::optional<QString>(const QString &password)>;
using Ask = std::function<std::optional<QString>(const QString &fileName, const Opens &opens)>;

}
