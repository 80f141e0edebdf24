/*
 * Keeps the content of a stored file either whole, as the value of htfujian.fujian, or cut into
 * numbered pieces in fujiankuai described by one row of fujianfen. Writer::write reads the source
 * outside the connection's lock and inserts pieces in savepoint batches; attach then links the
 * fujianfen row to the file's row, and discard removes pieces that never got linked. read() and
 * Device find the layout with layoutOf and fetch one piece at a time with readPiece, each under
 * the lock, and hand a whole value to BlobStream or BlobDevice. A process-wide set of cunids being
 * written keeps removeLeftovers away from unfinished writes, and the piece size is a process-wide
 * atomic.
 */
#include "platform/FileContent.h"
#include "platform/BlobDevice.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

#include <QMutex>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace FileContent {
namespace {

// Atomic because it can be set and read from any thread. A write reads it once and stores it in
// fujianfen.kuai, so a later change never alters how an existing file is read.
std::atomic<qint64> g_pieceBytes{DefaultPieceBytes};

// The pieces this process is writing now: a cleanup leaves them alone.
QMutex g_writingMutex;
// Guarded by g_writingMutex. It holds a cunid from startedWriting in Writer::write until
// stoppedWriting in Writer::discard.
QSet<qint64> g_writing;

void startedWriting(qint64 cunid)
{
    QMutexLocker locker(&g_writingMutex);
    g_writing.insert(cunid);
}
void stoppedWriting(qint64 cunid)
{
    QMutexLocker locker(&g_writingMutex);
    g_writing.remove(cunid);
}
// Only removeLeftovers asks this, and it sees only this process's writers.
bool beingWritten(qint64 cunid)
{
    QMutexLocker locker(&g_writingMutex);
    return g_writing.contains(cunid);
}

QString changedWhileRead()
{
    return QStringLiteral("文件在读取过程中被修改了（大小发生变化），没有存入。请等文件不再变化后重新添加");
}
QString closedText() { return QStringLiteral("数据库连接已关闭"); }

// Exactly `want` bytes of `source` into `into`; the failure's text otherwise.
QString readExactly(QIODevice &source, char *into, qint64 want)
{
    qint64 got = 0;
    while (got < want) { // a pipe or a network file may give less than asked
        const qint64 n = source.read(into + got, want - got);
        if (n < 0)
            return QStringLiteral("无法读取文件（%1）").arg(source.errorString());
        if (n == 0)
            return changedWhileRead(); // it ended early: it shrank
        got += n;
    }
    return {};
}

// The source has nothing after the bytes read: the text of the failure otherwise.
QString checkAtEnd(QIODevice &source)
{
    // One byte past the expected size decides the case: 0 bytes read means the source really
    // ended.
    char extra;
    const qint64 more = source.read(&extra, 1);
    if (more < 0)
        return QStringLiteral("无法读取文件（%1）").arg(source.errorString());
    if (more > 0)
        return changedWhileRead(); // it grew
    return {};
}

// A savepoint opened and closed while the caller holds the lock: its own transaction when none is
// open, a part of the caller's otherwise.
class Batch {
public:
    // SAVEPOINT starts a transaction when none is open; inside the caller's transaction it nests,
    // so RELEASE then commits nothing by itself.
    explicit Batch(FDConnection &connection) : m_connection(connection)
    {
        connection.ExecSQL(QStringLiteral("SAVEPOINT file_pieces"));
    }
    // Reached with m_open still true only when commit() was not called, such as after an insert
    // threw. Rolling back to the savepoint undoes this batch's pieces, and the release then drops
    // the savepoint.
    ~Batch()
    {
        if (!m_open)
            return;
        try {
            m_connection.ExecSQL(QStringLiteral("ROLLBACK TO file_pieces"));
            m_connection.ExecSQL(QStringLiteral("RELEASE file_pieces"));
        } catch (const DataError &) {
            // Already undone with the whole transaction.
        }
    }
    // When the savepoint was the outermost, RELEASE is the commit. Clearing m_open keeps the
    // destructor from undoing the batch.
    void commit()
    {
        m_connection.ExecSQL(QStringLiteral("RELEASE file_pieces"));
        m_open = false;
    }

private:
    FDConnection &m_connection;
    bool m_open = true;
};

// Deletes the pieces `cunid` and its row, a few pieces per statement: the lock is let go between
// them. Stops quietly when the connection is closed.
void removePieces(FDConnection &connection, qint64 cunid)
{
    // The guard lives for one pass only, so each pass deletes at most four pieces and lets other
    // threads in before the next.
    for (;;) {
        auto guard = connection.lock();
        if (!connection.Connected())
            return;
        connection.ExecSQL(QStringLiteral("delete from fujiankuai where Id in "
                                          "(select Id from fujiankuai where cunid = ? limit 4)"),
                           {cunid});
        // changes() counts rows of the last statement on this connection. The lock is still held,
        // so zero means this cunid has no pieces left. Only a row that is still unlinked (fujianId
        // null) is then deleted; a linked row stays.
        if (connection.ExecSQLScalar(QStringLiteral("select changes()")).toLongLong() == 0) {
            connection.ExecSQL(QStringLiteral("delete from fujianfen where cunid = ? and fujianId is null"),
                               {cunid});
            return;
        }
    }
}

// Where the content of file `fileId` is: pieces (cunid != 0) or the value of fujian.
struct Layout {
    // All zero when the file has no fujianfen row; cunid 0 tells callers the content is whole in
    // fujian.
    qint64 cunid = 0;
    qint64 size = 0;
    qint64 pieceBytes = 0;
};
Layout layoutOf(FDConnection &connection, qint64 fileId)
{
    auto guard = connection.lock();
    ensureTables(connection);
    FDQuery query(&connection);
    query.SQL.Add(QStringLiteral("select cunid, size, kuai from fujianfen where fujianId = ?"));
    query.Params = {fileId};
    query.Open();
    if (query.Eof())
        return {};
    return {query.Fields(0).AsInteger(), query.Fields(1).AsInteger(), query.Fields(2).AsInteger()};
}

// Piece `n` of `cunid`; null with `error` set when it is not there.
QByteArray readPiece(FDConnection &connection, qint64 cunid, qint64 n, qint64 expected, QString *error)
{
    auto guard = connection.lock();
    if (!connection.Connected()) {
        *error = closedText();
        return {};
    }
    QByteArray data =
        connection
            .ExecSQLScalar(QStringLiteral("select data from fujiankuai where cunid = ? and n = ?"),
                           {cunid, n})
            .toByteArray();
    // A missing piece gives a null value, size 0, and every piece has at least one byte, so both a
    // missing and a truncated piece fail here.
    if (data.size() != expected) {
        *error = QStringLiteral("文件的内容已被删除或不完整");
        return {};
    }
    return data;
}

// For size 2500 and pieceBytes 1000: pieces 0 and 1 hold 1000 bytes each, and piece 2 holds
// min(1000, 500) = 500.
qint64 pieceSize(qint64 n, qint64 size, qint64 pieceBytes)
{
    return std::min(pieceBytes, size - n * pieceBytes);
}

} // namespace

qint64 pieceBytes() { return g_pieceBytes; }

// The lower bound of 1 keeps the ceiling divisions in write, read and Device from dividing by
// zero.
void setPieceBytes(qint64 bytes) { g_pieceBytes = std::clamp<qint64>(bytes, 1, 64 * 1024 * 1024); }

void ensureTables(FDConnection &connection)
{
    auto guard = connection.lock();
    // SQLite allows many NULLs in a UNIQUE column, so several unlinked writes can exist at once,
    // but each file has at most one set of pieces.
    connection.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS fujianfen (cunid integer PRIMARY KEY "
                                      "AUTOINCREMENT, fujianId integer UNIQUE, size integer NOT NULL, "
                                      "kuai integer NOT NULL)"));
    connection.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS fujiankuai (Id integer PRIMARY KEY, "
                                      "cunid integer NOT NULL, n integer NOT NULL, data BLOB NOT NULL)"));
    // A second insert of the same (cunid, n) fails, and readPiece's lookup by cunid and n uses
    // this index.
    connection.ExecSQL(
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS fujiankuai_at ON fujiankuai (cunid, n)"));
    connection.ExecSQL(QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS fujianfen_forget AFTER DELETE ON htfujian BEGIN "
        "DELETE FROM fujiankuai WHERE cunid = (SELECT cunid FROM fujianfen WHERE fujianId = old.Id); "
        "DELETE FROM fujianfen WHERE fujianId = old.Id; END"));
}

QString sizeSql(FDConnection &connection, const QString &alias)
{
    ensureTables(connection);
    // With a fujianfen row the stored size wins; otherwise length() gives the byte count of the
    // fujian value, and the result is null when that is null too.
    return QStringLiteral("coalesce((select fen.size from fujianfen fen where fen.fujianId = %1.Id), "
                          "length(%1.fujian))")
        .arg(alias);
}

qint64 size(FDConnection &connection, qint64 fileId)
{
    auto guard = connection.lock();
    // A null result (no row, or no content) converts to 0.
    return connection
        .ExecSQLScalar(QStringLiteral("select %1 from htfujian where Id = ?").arg(sizeSql(connection)),
                       {fileId})
        .toLongLong();
}

void removeLeftovers(FDConnection &connection)
{
    QList<qint64> orphans;
    {
        auto guard = connection.lock();
        ensureTables(connection);
        FDQuery query(&connection);
        // Pieces of no file, and files whose row is gone (deleted by a program without the trigger).
        query.SQL.Add(QStringLiteral(
            "select cunid from fujianfen where fujianId is null or fujianId not in (select Id from htfujian) "
            "union select distinct cunid from fujiankuai where cunid not in (select cunid from fujianfen)"));
        query.Open();
        for (; !query.Eof(); query.Next())
            orphans.append(query.Fields(0).AsInteger());
    }
    for (const qint64 cunid : std::as_const(orphans)) {
        if (beingWritten(cunid))
            continue;
        removePieces(connection, cunid);
        auto guard = connection.lock();
        // removePieces deletes only unlinked rows; this also removes a row linked to a file row
        // that no longer exists. Connected is checked because removePieces returns quietly on a
        // closed connection.
        if (connection.Connected())
            connection.ExecSQL(
                QStringLiteral("delete from fujianfen where cunid = ? and (fujianId is null or "
                               "fujianId not in (select Id from htfujian))"),
                {cunid});
    }
}

Writer::Writer(FDConnection &connection) : m_connection(connection) {}

Writer::~Writer() { discard(); }

void Writer::discard()
{
    // Nothing to do for a small file or an unused writer.
    if (!m_cunid)
        return;
    const qint64 cunid = m_cunid;
    // Cleared first, so a later call (the destructor after a failed write) finds nothing to do
    // even if this one throws.
    m_cunid = 0;
    try {
        bool shown = false;
        {
            auto guard = m_connection.lock();
            // Linked means fujianId is not null after the caller's transaction; a rolled-back
            // transaction leaves it null, so those pieces are removed. A closed connection counts
            // as not linked, and removePieces then stops at once, leaving the rows for the next
            // cleanup.
            shown =
                m_connection.Connected() &&
                !m_connection
                     .ExecSQLScalar(QStringLiteral("select fujianId from fujianfen where cunid = ?"), {cunid})
                     .isNull();
        }
        if (!shown)
            removePieces(m_connection, cunid);
    } catch (const DataError &) {
        // Left for the next cleanup.
    }
    // Runs on every path, so a later removeLeftovers may collect whatever this writer left.
    stoppedWriting(cunid);
}

Result<void> Writer::write(QIODevice &source, qint64 size, const BlobStream::Progress &progress)
{
    // A writer can be reused, so the pieces of a previous write that were never linked go first.
    discard();
    m_whole.clear();
    m_pieces = 0;
    m_size = size;
    const qint64 piece = pieceBytes();
    // With the default piece size, a file of exactly 1 MiB is still stored whole. m_cunid stays 0,
    // so value() returns these bytes.
    if (size <= piece) {
        // Small: the value of fujian, as files always were stored.
        m_whole = QByteArray(qsizetype(size), Qt::Uninitialized);
        const qint64 chunk = BlobStream::chunkBytes();
        for (qint64 done = 0; done < size;) {
            const qint64 n = std::min(chunk, size - done);
            if (const QString error = readExactly(source, m_whole.data() + done, n); !error.isEmpty())
                return Failure(error);
            done += n;
            if (progress && !progress(done))
                return Failure::cancelled(BlobStream::cancelledText());
        }
        if (const QString error = checkAtEnd(source); !error.isEmpty())
            return Failure(error);
        return {};
    }
    try {
        removeLeftovers(m_connection); // of a write a crash stopped
        {
            auto guard = m_connection.lock();
            // fujianId stays null until attach, so a stopped write is recognisable as leftover.
            m_connection.ExecSQL(
                QStringLiteral("insert into fujianfen(fujianId, size, kuai) values(null, ?, ?)"),
                {size, piece});
            m_cunid = m_connection.lastInsertRowId();
            // Marked under the same lock as the insert, so no cleanup can see the unlinked row
            // before it is protected.
            startedWriting(m_cunid);
        }
        // Pieces of one transaction, a chunk's worth: few enough that a click waits for little more
        // than one batch, enough that the commits (each one syncs the disk) stay few.
        const qint64 perBatch = std::max<qint64>(1, BlobStream::chunkBytes() / piece);
        // Ceiling division: size 2500 with 1000-byte pieces gives 3 pieces.
        const qint64 count = (size + piece - 1) / piece;
        const qint64 chunk = BlobStream::chunkBytes();
        QList<QByteArray> batch;
        qint64 done = 0; // bytes read, the progress shown
        while (m_pieces < count) {
            // Read outside the lock: a slow disk holds up nobody.
            batch.clear();
            // n starts at m_pieces, which advances only as pieces are inserted, so the batch's
            // indexes follow on from those already stored.
            for (qint64 n = m_pieces; n < count && batch.size() < perBatch; ++n) {
                QByteArray data(qsizetype(pieceSize(n, size, piece)), Qt::Uninitialized);
                for (qint64 at = 0; at < data.size();) {
                    const qint64 step = std::min<qint64>(chunk, data.size() - at);
                    if (const QString error = readExactly(source, data.data() + at, step); !error.isEmpty())
                        return Failure(error);
                    at += step;
                    done += step;
                    // Inside a piece, progress is reported only before its end; the report after
                    // the commit covers each batch's last bytes once they are stored.
                    if (progress && at < data.size() && !progress(done))
                        return Failure::cancelled(BlobStream::cancelledText());
                }
                batch.append(std::move(data));
            }
            // Checked before the last batch is inserted, so a file that grew gets none of its
            // final pieces stored.
            if (m_pieces + batch.size() == count)
                if (const QString error = checkAtEnd(source); !error.isEmpty())
                    return Failure(error);
            {
                auto guard = m_connection.lock();
                // The lock was let go between batches, and the connection may have closed
                // meanwhile.
                if (!m_connection.Connected())
                    return Failure(QStringLiteral("无法写入数据库（%1）").arg(closedText()));
                Batch transaction(m_connection);
                for (const QByteArray &data : std::as_const(batch)) {
                    m_connection.ExecSQL(
                        QStringLiteral("insert into fujiankuai(cunid, n, data) values(?, ?, ?)"),
                        {m_cunid, m_pieces, data});
                    ++m_pieces;
                }
                transaction.commit();
            }
            if (progress && !progress(done))
                return Failure::cancelled(BlobStream::cancelledText());
        }
    } catch (const DataError &e) {
        return Failure(QStringLiteral("无法写入数据库（%1）").arg(e.message()));
    }
    return {};
}

QVariant Writer::value() const
{
    if (m_cunid)
        return QVariant();
    // Not a null array: an empty file is an empty value, not none.
    return m_whole.isNull() ? QVariant(QByteArray("", 0)) : QVariant(m_whole);
}

void Writer::attach(qint64 fileId)
{
    if (!m_cunid)
        return;
    // Run under the caller's lock. A count below m_pieces means pieces were removed after they
    // were written.
    const qint64 there =
        m_connection
            .ExecSQLScalar(QStringLiteral("select count(*) from fujiankuai where cunid = ?"), {m_cunid})
            .toLongLong();
    if (there != m_pieces)
        throw DataError(QStringLiteral("文件的内容已被删除或不完整"));
    m_connection.ExecSQL(
        QStringLiteral("update fujianfen set fujianId = ? where cunid = ? and fujianId is null"),
        {fileId, m_cunid});
    // Anything but one changed row means the row was already linked or is gone; the throw lets the
    // caller roll back its insert of the file row.
    if (m_connection.ExecSQLScalar(QStringLiteral("select changes()")).toLongLong() != 1)
        throw DataError(QStringLiteral("文件的内容已被删除或不完整"));
}

Result<qint64> read(FDConnection &connection, qint64 fileId, QIODevice &target,
                    const BlobStream::Progress &progress)
{
    const Layout layout = layoutOf(connection, fileId);
    if (!layout.cunid)
        return BlobStream::read(connection, {"htfujian", "fujian", fileId}, target, progress);
    // The piece size comes from the stored kuai, not from the current pieceBytes().
    const qint64 count = (layout.size + layout.pieceBytes - 1) / layout.pieceBytes;
    qint64 done = 0;
    for (qint64 n = 0; n < count; ++n) {
        QString error;
        const QByteArray data =
            readPiece(connection, layout.cunid, n, pieceSize(n, layout.size, layout.pieceBytes), &error);
        if (!error.isEmpty())
            return Failure(QStringLiteral("无法读取数据库（%1）").arg(error));
        // A short write counts as a failure.
        if (target.write(data) != data.size())
            return Failure(QStringLiteral("无法写入文件，磁盘可能已满（%1）").arg(target.errorString()));
        done += data.size();
        if (progress && !progress(done))
            return Failure::cancelled(BlobStream::cancelledText());
    }
    // Every piece had exactly its expected size, so the bytes written add up to layout.size.
    return layout.size;
}

Device::Device(FDConnection &connection, qint64 fileId) : m_connection(connection), m_fileId(fileId) {}

Device::~Device() = default;

bool Device::open(OpenMode mode)
{
    // Any mode other than plain ReadOnly is refused, and so is a second open.
    if (mode != ReadOnly || isOpen())
        return false;
    Layout layout;
    try {
        layout = layoutOf(m_connection, m_fileId);
    } catch (const DataError &e) {
        setErrorString(e.message());
        return false;
    }
    if (layout.cunid) {
        m_cunid = layout.cunid;
        m_size = layout.size;
        m_pieceBytes = layout.pieceBytes;
    } else {
        m_whole =
            std::make_unique<BlobDevice>(m_connection, BlobStream::Cell{"htfujian", "fujian", m_fileId});
        if (!m_whole->open(ReadOnly)) {
            setErrorString(m_whole->errorString());
            m_whole.reset();
            return false;
        }
        m_size = m_whole->size();
    }
    // The base class is opened only after the layout is known, so a failed open leaves the device
    // closed.
    return QIODevice::open(mode);
}

void Device::close()
{
    QIODevice::close();
    m_whole.reset();
    // Resetting n to -1 keeps a reopened device from serving pieces cached before.
    m_pieces[0] = {};
    m_pieces[1] = {};
}

const QByteArray *Device::piece(qint64 n)
{
    // A hit makes the other slot the older one, so the two slots act as a two-entry
    // least-recently-used cache.
    for (int i = 0; i < 2; ++i)
        if (m_pieces[i].n == n) {
            m_older = 1 - i;
            return &m_pieces[i].data;
        }
    QString error;
    QByteArray data;
    try {
        data = readPiece(m_connection, m_cunid, n, pieceSize(n, m_size, m_pieceBytes), &error);
    } catch (const DataError &e) {
        error = e.message();
    }
    if (!error.isEmpty()) {
        setErrorString(error);
        return nullptr;
    }
    // The older slot is replaced, and the slot just kept becomes the newer one.
    Piece &slot = m_pieces[m_older];
    m_older = 1 - m_older;
    slot = {n, std::move(data)};
    return &slot.data;
}

qint64 Device::readData(char *data, qint64 maxSize)
{
    if (m_whole) {
        // QIODevice keeps the position, so the inner device is moved to it before every read.
        if (!m_whole->seek(pos()))
            return -1;
        const qint64 n = m_whole->read(data, maxSize);
        if (n < 0)
            setErrorString(m_whole->errorString());
        return n;
    }
    qint64 done = 0;
    // With pieceBytes 1000, pos 1500 and maxSize 1000: piece 1 gives 500 bytes from offset 500,
    // then piece 2 gives 500 bytes from offset 0.
    while (done < maxSize && pos() + done < m_size) {
        const qint64 at = pos() + done;
        const QByteArray *bytes = piece(at / m_pieceBytes);
        // Bytes already copied are returned; the failure shows on the next read.
        if (!bytes)
            return done > 0 ? done : -1;
        const qint64 offset = at % m_pieceBytes;
        // The last piece may be shorter than m_pieceBytes, so the piece's own size bounds the
        // copy.
        const qint64 n = std::min(maxSize - done, qint64(bytes->size()) - offset);
        std::memcpy(data + done, bytes->constData() + offset, size_t(n));
        done += n;
    }
    return done;
}

} // namespace FileContent
