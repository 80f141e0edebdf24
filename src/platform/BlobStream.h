#pragma once
#include "platform/Result.h"

#include <QtGlobal>
#include <functional>

class FDConnection;
class QIODevice;
struct sqlite3;
struct sqlite3_blob;

// Moves one large value between a file and a cell of the database in chunks, through SQLite's
// incremental BLOB I/O, so memory stays at one chunk whatever the value's size. Each chunk takes
// the connection's lock and lets it go again: another thread sharing the connection waits for one
// chunk at most, never for the whole value.
namespace BlobStream {

inline constexpr qint64 DefaultChunkBytes = 4 * 1024 * 1024;
qint64 chunkBytes();
void setChunkBytes(qint64 bytes); // tests lower it so that small files span several chunks

// The cell: a column of the row with this rowid.
struct Cell {
    const char *table;
    const char *column;
    qint64 row;
};

// SQLite gives up an open handle when its connection writes a row of the same number in any table
// (not only the row read: this SQLite's rule) or rolls back a change of the schema, which another
// part of the program may do at any time. Replaces `*blob` by a handle on the same cell when the
// cell is still there at `size` bytes; false, and `*blob` left as it was, when it is not. Called
// with the connection's lock held.
bool reopen(sqlite3 *db, const Cell &cell, bool writable, qint64 size, sqlite3_blob **blob);

// Called after each chunk with the bytes moved so far; returning false stops there: the transfer
// fails as cancelled (Result::cancelled()).
using Progress = std::function<bool(qint64 done)>;

// The text of the failure when the progress callback stopped the transfer.
QString cancelledText();

// Fills the cell, which already holds exactly `size` bytes (a zeroblob), with the bytes of `source`
// read from its current position. Fails when the source ends before `size` bytes or still has more
// after them (the file changed while it was read), when it cannot be read, or when the
// database refuses the write. The caller's transaction decides what stays of a failure.
Result<void> write(FDConnection &connection, const Cell &cell, QIODevice &source, qint64 size,
                   const Progress &progress = {});

// Appends the whole value of the cell to `target` and returns its size. A null cell is empty.
Result<qint64> read(FDConnection &connection, const Cell &cell, QIODevice &target,
                    const Progress &progress = {});

} // namespace BlobStream
