#pragma once
#include "platform/Result.h"
#include "security/DatabaseKey.h"

#include <QString>
#include <functional>

class FDConnection;
class JobProgress;

// Backup and restore of the whole database file. Both keep the file that would be replaced until
// its successor is complete: a failure reports its reason (DataError) and leaves both files as
// they were.
namespace exchange {

// Runs one long step of a backup or a restore (a copy, a check of a whole file): here and now by
// default; the window runs it on a worker thread and shows its progress meanwhile.
using RunLong = std::function<void(const std::function<void()> &step)>;

// Copies the connection's database file byte for byte to `backupPath` (readable by the owner
// only), replacing it. The copy is taken beside the database's statements, piece by piece, each
// under a read transaction of a connection of its own: the program goes on reading meanwhile, and
// a write waits for one piece at most (see maintenance::copyLiveDatabase). It is written beside the
// target under a temporary name, flushed to disk and only then renamed over the previous backup:
// a failure (a full disk) or a cancel through `progress` leaves the previous backup as it was.
Result<void> makeBackup(FDConnection &connection, const QString &backupPath, JobProgress *progress = nullptr,
                        const RunLong &run = {});
// The same, throwing DataError with the reason.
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
// The copy and the check are the long steps, run through `run`; a cancel through `progress`
// during them leaves everything as it was.
Result<QString> restoreBackup(FDConnection &connection, const QString &backupPath,
                              const DatabaseKey::Ask &askPassword = {}, JobProgress *progress = nullptr,
                              const RunLong &run = {});
// The same, throwing DataError with the reason.
QString restoreDatabase(FDConnection &connection, const QString &backupPath,
                        const DatabaseKey::Ask &askPassword = {});

} // namespace exchange
