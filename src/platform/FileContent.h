#pragma once
#include "platform/BlobStream.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QVariant>
#include <memory>

class FDConnection;
class BlobDevice;

// The content of a stored file (an attachment, a row of htfujian), the one place that knows how it
// lies in the catalogue. A small file is the value of the row's column fujian, as files always were
// stored and as older catalogues hold every file. A larger file is cut into pieces of a few hundred
// KB to a MB in a table of its own, so that any offset is reached by reading the one piece that
// holds it (SQLite reaches far into a single large value only by walking, and decrypting, every page
// before it), and so that it is written in short transactions: a click waits for one piece's
// statements, not for the whole file.
//
//   fujiankuai(Id, cunid, n, data)        piece n of the pieces `cunid`
//   fujianfen(cunid, fujianId, size, kuai) which file the pieces are (null until it is stored),
//                                          its size and the size of every piece but the last
//
// Pieces are written before the row that shows the file; a write that stops (a cancel, a failure,
// a crash) leaves pieces of no file, removed by the writer itself or by the next cleanup. Deleting
// the row deletes its pieces (a trigger).
namespace FileContent {

inline constexpr qint64 DefaultPieceBytes = 1024 * 1024;
qint64 pieceBytes();
void setPieceBytes(qint64 bytes); // tests lower it so that small files have several pieces

// Creates the tables, their index and the trigger where they are missing. Every function here
// calls it; other statements that name the tables call it first (through sizeSql).
void ensureTables(FDConnection &connection);

// An expression of the stored size in bytes of the file of row `alias` of htfujian (null when it has
// no content), for the statements that list files.
QString sizeSql(FDConnection &connection, const QString &alias = QStringLiteral("htfujian"));
// The stored size of file `fileId`; 0 when it has none or the row does not exist.
qint64 size(FDConnection &connection, qint64 fileId);

// Removes the pieces of no file: left by a write that was stopped by a crash or a closed
// connection. Pieces that a writer of this process is still writing stay. Short statements.
void removeLeftovers(FDConnection &connection);

// Writes the content of one file, then shows it: write() puts the content in (in pieces, each
// batch of them in a short transaction of its own, the lock let go between batches), and
// attach() links it to the new row, inside the caller's transaction that inserts the row with
// value() as fujian. Pieces not attached when the writer goes (a failure, a cancel, the caller's
// transaction rolled back) are removed.
class Writer {
public:
    explicit Writer(FDConnection &connection);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Reads exactly `size` bytes of `source` from its position. Fails when the source ends before
    // or goes on after them (the file changed), cannot be read, or the database refuses a piece;
    // a cancel by `progress` is a cancel.
    Result<void> write(QIODevice &source, qint64 size, const BlobStream::Progress &progress = {});
    // What goes into fujian: the bytes of a small file; null for a file in pieces.
    QVariant value() const;
    // Links the pieces to row `fileId` (nothing for a small file). Throws DataError when the pieces
    // are gone meanwhile. Call it with the connection's lock held, in the transaction of the row.
    void attach(qint64 fileId);
    bool pieced() const { return m_cunid != 0; }

private:
    void discard();

    FDConnection &m_connection;
    QByteArray m_whole;
    qint64 m_cunid = 0;
    qint64 m_pieces = 0;
    qint64 m_size = 0;
};

// Appends the whole content of file `fileId` to `target` and returns its size; memory stays at one
// chunk or piece. The lock is taken for each piece alone.
Result<qint64> read(FDConnection &connection, qint64 fileId, QIODevice &target,
                    const BlobStream::Progress &progress = {});

// The content of a stored file as a read-only random-access device: a seek far into it reads only
// the piece there. Each read takes the connection's lock for one piece; memory stays at two pieces.
// Reads fail once the file was deleted or the connection closed.
class Device : public QIODevice {
public:
    Device(FDConnection &connection, qint64 fileId);
    ~Device() override;

    bool open(OpenMode mode) override; // ReadOnly only; false with errorString() when it cannot
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Piece {
        qint64 n = -1;
        QByteArray data;
    };
    const QByteArray *piece(qint64 n); // null with errorString() set when it cannot be read

    FDConnection &m_connection;
    const qint64 m_fileId;
    std::unique_ptr<BlobDevice> m_whole; // a file stored whole
    qint64 m_cunid = 0;
    qint64 m_pieceBytes = 0;
    qint64 m_size = 0;
    Piece m_pieces[2]; // the last two read: a reader going back and forth between two places
    int m_older = 0;
};

} // namespace FileContent
