#pragma once
#include "platform/Result.h"

class FDConnection;
class JobProgress;

// 压缩数据库: rebuilds the database file (VACUUM) so that the pages freed by deleted books and files
// go back to the disk; the full-text index's segments are merged into one on the way. Deleted content stays
// unreadable: SQLCipher writes every page encrypted and the library is built with secure delete, which this
// leaves on.
namespace maintenance {

// Returns the bytes won. Refused with the reason, the file unchanged, while the connection is in
// the middle of a write, or when the disk holding the database has less free space than the
// database's size (the rebuild writes a whole new copy and a journal). The program's connection is
// closed first, which ends its lists' statements (the next statement opens it again: show the lists
// anew); the rebuild runs on a connection of its own, whose work `progress` can cancel (nothing
// changes then). Run it on a worker thread.
Result<qint64> compactDatabase(FDConnection &connection, JobProgress &progress);

// The first step of compactDatabase, on the calling thread: the checks and the closing of the
// program's connection. The database's path on success.
Result<QString> prepareCompaction(FDConnection &connection);
// The rebuild itself, on a worker thread.
Result<qint64> rebuildDatabase(const QString &database, const QString &key, JobProgress &progress);

} // namespace maintenance
