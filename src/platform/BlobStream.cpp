/*
 * Moves bytes in chunks between a QIODevice and one database cell. A private Handle opens the
 * SQLite BLOB under the connection's lock. Each chunk retakes that lock, checks that the
 * connection is still the one the handle was opened on, and retries once through reopen() when
 * SQLite aborted the handle. write() fills a preallocated cell from the source and checks that the
 * source yields exactly its size. read() copies the cell out to the target. The chunk size is one
 * process-wide atomic value.
 */
#include "platform/BlobStream.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"

#include <QIODevice>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>

namespace BlobStream {
namespace {

// Atomic, so a setChunkBytes on one thread and a transfer reading the value on another do not
// race.
std::atomic<qint64> g_chunkBytes{DefaultChunkBytes};

// An open BLOB handle of the connection; opened and closed under the connection's lock.
class Handle {
public:
    Handle(FDConnection &connection, const Cell &cell, bool writable)
        : m_connection(connection), m_cell(cell), m_writable(writable)
    {
        auto guard = connection.lock();
        m_db = connection.handle();
        // Read and write handles open the same way; only the writable flag differs.
        if (sqlite3_blob_open(m_db, "main", cell.table, cell.column, cell.row, writable ? 1 : 0, &m_blob) !=
            SQLITE_OK) {
            // The message is taken while the lock is still held, before another thread's statement
            // can replace the connection's last error.
            m_error = sqlitebind::errorText(m_db);
            sqlite3_blob_close(m_blob);
            m_blob = nullptr;
        } else {
            // Fixed at open: read() copies exactly this many bytes, and reopen() accepts a fresh
            // handle only at this same size.
            m_bytes = sqlite3_blob_bytes(m_blob);
        }
    }
    ~Handle()
    {
        auto guard = m_connection.lock();
        sqlite3_blob_close(m_blob);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool ok() const { return m_blob != nullptr; }
    const QString &error() const { return m_error; }
    qint64 bytes() const { return m_bytes; }

    // One chunk at `offset`, with the lock held for it alone. Empty text when it went through.
    QString write(const char *data, qint64 size, qint64 offset)
    {
        auto guard = m_connection.lock();
        if (!sameConnection())
            return closedText();
        int rc = sqlite3_blob_write(m_blob, data, int(size), int(offset));
        // SQLite answers SQLITE_ABORT on a handle it gave up. There is one reopen and one retry at
        // the same offset; any failure after that is reported with the connection's message.
        if (rc == SQLITE_ABORT && reopen(m_db, m_cell, m_writable, m_bytes, &m_blob))
            rc = sqlite3_blob_write(m_blob, data, int(size), int(offset));
        return rc == SQLITE_OK ? QString() : sqlitebind::errorText(m_db);
    }
    QString read(char *data, qint64 size, qint64 offset)
    {
        auto guard = m_connection.lock();
        if (!sameConnection())
            return closedText();
        int rc = sqlite3_blob_read(m_blob, data, int(size), int(offset));
        if (rc == SQLITE_ABORT && reopen(m_db, m_cell, m_writable, m_bytes, &m_blob))
            rc = sqlite3_blob_read(m_blob, data, int(size), int(offset));
        return rc == SQLITE_OK ? QString() : sqlitebind::errorText(m_db);
    }

private:
    // The other thread closed the connection meanwhile (a password change): the handle is gone with it.
    bool sameConnection() const { return m_connection.Connected() && m_connection.handle() == m_db; }
    static QString closedText() { return QStringLiteral("数据库连接已关闭"); }

    FDConnection &m_connection;
    const Cell m_cell;
    const bool m_writable;
    sqlite3 *m_db = nullptr;
    sqlite3_blob *m_blob = nullptr;
    qint64 m_bytes = 0; // its size when it was opened (a handle SQLite gave up reports none)
    QString m_error;
};

} // namespace

// The fresh handle is opened and checked before the old one is closed, so on any failure the
// caller's handle is untouched. A different size means the cell now holds another value, and the
// chunk offsets would no longer fit it.
bool reopen(sqlite3 *db, const Cell &cell, bool writable, qint64 size, sqlite3_blob **blob)
{
    sqlite3_blob *fresh = nullptr;
    if (sqlite3_blob_open(db, "main", cell.table, cell.column, cell.row, writable ? 1 : 0, &fresh) !=
            SQLITE_OK ||
        sqlite3_blob_bytes(fresh) != size) {
        sqlite3_blob_close(fresh);
        return false;
    }
    sqlite3_blob_close(*blob);
    *blob = fresh;
    return true;
}

namespace {

QString changedWhileRead()
{
    return QStringLiteral("文件在读取过程中被修改了（大小发生变化），没有存入。请等文件不再变化后重新添加");
}

} // namespace

qint64 chunkBytes() { return g_chunkBytes; }

// Kept between 1 byte and 256 MiB. A zero or negative size would never advance the transfer loops,
// and the chunk is passed to SQLite as an int.
void setChunkBytes(qint64 bytes) { g_chunkBytes = std::clamp<qint64>(bytes, 1, 256 * 1024 * 1024); }

QString cancelledText() { return QStringLiteral("已取消"); }

Result<void> write(FDConnection &connection, const Cell &cell, QIODevice &source, qint64 size,
                   const Progress &progress)
{
    Handle blob(connection, cell, true);
    if (!blob.ok())
        return Failure(QStringLiteral("无法写入数据库（%1）").arg(blob.error()));
    // Incremental BLOB I/O cannot change a value's length, so the cell must already be exactly
    // `size` bytes long.
    if (blob.bytes() != size)
        return Failure(QStringLiteral("无法写入数据库（存放位置的大小不对）"));
    const qint64 chunk = chunkBytes();
    // At least one byte even for an empty value, and at most one chunk. For example, 10 MiB with 4
    // MiB chunks gives a 4 MiB buffer and writes of 4, 4 and 2 MiB.
    QByteArray buffer(qsizetype(std::min(chunk, std::max<qint64>(size, 1))), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 want = std::min<qint64>(buffer.size(), size - done);
        qint64 got = 0;
        while (got < want) { // a pipe or a network file may give less than asked
            const qint64 n = source.read(buffer.data() + got, want - got);
            if (n < 0)
                return Failure(QStringLiteral("无法读取文件（%1）").arg(source.errorString()));
            if (n == 0)
                return Failure(changedWhileRead()); // it ended early: it shrank
            got += n;
        }
        // The chunk is written only once it is full, at `done`, the offset of its first byte in
        // the cell.
        if (const QString error = blob.write(buffer.constData(), got, done); !error.isEmpty())
            return Failure(QStringLiteral("无法写入数据库（%1）").arg(error));
        done += got;
        // Cancelling returns at once; the chunks already written remain in the cell.
        if (progress && !progress(done))
            return Failure::cancelled(cancelledText());
    }
    // After exactly `size` bytes, reading one more byte tells a source that grew from one that
    // ended there.
    char extra;
    const qint64 more = source.read(&extra, 1);
    if (more < 0)
        return Failure(QStringLiteral("无法读取文件（%1）").arg(source.errorString()));
    if (more > 0)
        return Failure(changedWhileRead()); // it grew
    return {};
}

Result<qint64> read(FDConnection &connection, const Cell &cell, QIODevice &target, const Progress &progress)
{
    {
        // A null value has no bytes to open; one of another type is read as its bytes.
        auto guard = connection.lock();
        const QVariant type =
            connection.ExecSQLScalar(QStringLiteral("select typeof(%1) from %2 where rowid = ?")
                                         .arg(QLatin1StringView(cell.column), QLatin1StringView(cell.table)),
                                     {cell.row});
        // A null cell returns 0 without writing anything to the target.
        if (type.toString() == QLatin1String("null"))
            return qint64(0);
    }
    Handle blob(connection, cell, false);
    if (!blob.ok())
        return Failure(QStringLiteral("无法读取数据库（%1）").arg(blob.error()));
    const qint64 size = blob.bytes();
    QByteArray buffer(qsizetype(std::min(chunkBytes(), std::max<qint64>(size, 1))), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = std::min<qint64>(buffer.size(), size - done);
        if (const QString error = blob.read(buffer.data(), n, done); !error.isEmpty())
            return Failure(QStringLiteral("无法读取数据库（%1）").arg(error));
        // A short write to the target fails the transfer; the bytes already appended stay in it.
        if (target.write(buffer.constData(), n) != n)
            return Failure(QStringLiteral("无法写入文件，磁盘可能已满（%1）").arg(target.errorString()));
        done += n;
        if (progress && !progress(done))
            return Failure::cancelled(cancelledText());
    }
    // The size reported is the one seen at open, which every chunk was checked against.
    return size;
}

} // namespace BlobStream
