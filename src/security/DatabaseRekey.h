#pragma once
#include <QString>
#include <functional>

class FDConnection;

// Re-encrypts the whole database under another key.
//
// The database is exported into a new file under the new key (sqlcipher_export), which is flushed
// to disk, read back with the new key and only then renamed over the database. Until that rename
// the database is untouched under the old key; after it, it is whole under the new one: an
// interruption at any point leaves one of the two. Rewriting the file in place (PRAGMA rekey)
// would be atomic as well, through its rollback journal, but writes every page twice (journal and
// file), tells nothing of its progress, and leaves a journal that the next start has to roll back.
namespace DatabaseRekey {

enum class Stage { Encrypting, CopyingStartupCopy, Replacing };
// The stage reached and, while encrypting, the share done in percent. Called on the thread that
// runs the re-encryption.
using Progress = std::function<void(Stage stage, int percent)>;

// Re-encrypts the connection's database under `newKey` and gives the connection that key (it is
// closed; the next statement opens the new file). Before the database is replaced, the start-up
// copy `startupCopy` is replaced by a copy of the new file, so no start ever finds the database
// under the new key beside a copy under the old one. Holds the connection throughout: run it in
// the connection's background task. Throws DataError; the database, the start-up copy and the
// connection are then as they were.
void run(FDConnection &connection, const QString &newKey, const QString &startupCopy,
         const Progress &progress = {});

// The new file a re-encryption leaves when it is killed before the rename; removed at start.
QString unfinishedPath(const QString &databasePath);

}
