#pragma once
#include "platform/Result.h"

#include <QString>

class JobProgress;

// Byte-for-byte copies of the catalogue's files (the backup, the start-up copy, the file a restore
// puts in place). A copy is written beside its target under the target's name and six letters or
// digits, flushed to disk and only then renamed over the target: one that fails or is cancelled
// leaves the previous file exactly as it was. Copies are readable by their owner only.
namespace maintenance {

// The size of the pieces a copy is made in: a cancel and the progress act between two of them, and
// a write to a live database waits for one at most. Tests set it lower to make small files span
// many pieces.
inline qint64 copyChunkBytes = 8 << 20;

// Copies a file that nothing writes meanwhile (a backup being restored).
Result<void> copyFile(const QString &from, const QString &to, JobProgress *progress = nullptr,
                      qint64 chunkBytes = copyChunkBytes);

// Copies a live database file, which other connections of this or another process go on reading
// and writing. Each piece is copied under a read transaction of a connection of its own: while it
// lasts no writer can change the file, and no statement of the program waits longer than one
// piece. A commit between two pieces is seen (SQLite's data version) and the copy starts again
// with pieces twice as large, so the result is always the whole database as one commit left it,
// and writes that keep coming cannot keep the copy from ending. Where the file system can
// clone a file, the clone is made under one read transaction instead. `key` opens the database.
Result<void> copyLiveDatabase(const QString &database, const QString &key, const QString &to,
                              JobProgress *progress = nullptr, qint64 chunkBytes = copyChunkBytes);

} // namespace maintenance
