#pragma once
#include <QString>

class FDConnection;

// Where the database file lies, and the files a restore leaves beside it: what the backup, the
// re-encryption, the compaction and the start-up all need, without needing one another.

// The file the connection opens ("Database" parameter, against the working folder). Throws
// DataError when the connection names none.
QString databasePath(const FDConnection &connection);

// The checked copy of a backup that a restore writes beside the database before moving it into
// place.
QString pendingRestorePath(const QString &databasePath);

// Removes the checked copy a restore killed before it was moved into place leaves beside the
// database (as large as the backup, and of no use once the restore is over).
void removeUnfinishedRestore(const QString &databasePath);
