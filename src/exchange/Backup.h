#pragma once
#include "security/DatabaseKey.h"

#include <QString>

class FDConnection;

// Backup and restore of the whole database file. Both keep the file that would be replaced until
// its successor is complete: a failure reports its reason (DataError) and leaves both files as
// they were.
namespace exchange {

// The file the connection opens ("Database" parameter, against the working folder).
QString databasePath(const FDConnection &connection);

// Copies the connection's database file byte for byte to `backupPath` (readable by the owner
// only), replacing it. The
// connection stays open; the copy is taken under a read transaction, so no write of this or
// another process lands in the middle of it. The copy is written beside the target under a
// temporary name, flushed to disk and only then renamed over the previous backup.
void backupDatabase(FDConnection &connection, const QString &backupPath);

// Throws DataError saying why the file cannot serve as our database: missing, not opening with
// the key, damaged, or lacking one of the program's tables.
void checkDatabaseFile(const QString &path, const QString &key);

// Replaces the connection's database file with the backup. The backup is copied beside the
// database under a temporary name and checked there; only a good copy is renamed over the
// database, after the connection has been closed. The database it replaces is kept beside it as
// "<database>.before-restore" (replacing an older one, readable by the owner only), so a restore
// made in error loses nothing. Returns the path of that file; empty when there was no database to
// keep. The connection stays closed: the next statement reopens it on the restored file.
// A backup that does not open with the connection's password but may be one of ours under another
// password (made before the password was changed) is restored only with that password, asked
// through `askPassword`; the connection then takes it. Without an asker such a backup is refused.
QString restoreDatabase(FDConnection &connection, const QString &backupPath,
                        const DatabaseKey::Ask &askPassword = {});

// Removes the checked copy a restore killed before it was moved into place leaves beside the
// database (as large as the backup, and of no use once the restore is over).
void removeUnfinishedRestore(const QString &databasePath);

} // namespace exchange
