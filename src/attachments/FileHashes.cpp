/*
 * Keeps a table of SHA-256 digests of stored attachments so that a file about to be attached can
 * be matched against content already in the database. ensureTable creates the table, its digest
 * index and a trigger that drops a row when its htfujian row is deleted. hashFile digests a file
 * on disk in 1 MiB chunks, and fillMissing streams each stored value that lacks a row through
 * HashSink into a digest. storedCopyOf chains them: it hashes the file, fills in rows for stored
 * files of the same size, and then looks the digest up with find.
 */
#include "attachments/FileHashes.h"
#include "platform/BlobStream.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/FileContent.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

namespace FileHashes {
namespace {

// 1,048,576 bytes: hashFile holds only this much of a file at a time and asks keepGoing once per
// chunk, so a 10 MB file gets about ten checks.
constexpr qint64 ReadChunk = 1024 * 1024;

// A device that only feeds what is written to it into a hash: a stored value is hashed as it is
// streamed out of the database, never held whole.
class HashSink : public QIODevice {
public:
    // Opened unbuffered so that each write reaches writeData at once; writeData reports every byte
    // as taken, so the writer never sees a short write.
    HashSink() : m_hash(QCryptographicHash::Sha256) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    QByteArray result() const { return m_hash.result(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        m_hash.addData(QByteArrayView(data, size));
        return size;
    }

private:
    QCryptographicHash m_hash;
};

QString cancelled() { return BlobStream::cancelledText(); }

} // namespace

void ensureTable(FDConnection &connection)
{
    auto guard = connection.lock();
    connection.ExecSQL(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS filehash (fileid integer PRIMARY KEY, sha256 BLOB NOT NULL)"));
    connection.ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS filehash_sha256 ON filehash (sha256)"));
    connection.ExecSQL(QStringLiteral("CREATE TRIGGER IF NOT EXISTS filehash_forget AFTER DELETE ON htfujian "
                                      "BEGIN DELETE FROM filehash WHERE fileid = old.Id; END"));
}

Result<QByteArray> hashFile(const QString &path, const KeepGoing &keepGoing)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Failure(QStringLiteral("无法读取文件（%1）").arg(file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Left uninitialised because each pass hashes only the n bytes just read into it.
    QByteArray buffer(qsizetype(ReadChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return Failure(QStringLiteral("无法读取文件（%1）").arg(file.errorString()));
        // An empty file breaks out on the first read and yields the digest of zero bytes.
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        // The chunk just read is hashed before the check, and an empty keepGoing never cancels.
        if (keepGoing && !keepGoing())
            return Failure::cancelled(cancelled());
    }
    return hash.result();
}

void record(FDConnection &connection, qint64 fileId, const QByteArray &sha256)
{
    // fileid is the primary key, so recording an attachment a second time replaces its digest
    // rather than adding a row.
    connection.ExecSQL(QStringLiteral("INSERT OR REPLACE INTO filehash (fileid, sha256) VALUES (?, ?)"),
                       {fileId, sha256});
}

std::optional<Holder> find(FDConnection &connection, const QByteArray &sha256)
{
    FDQuery query(&connection);
    // When several attachments hold the same bytes, the one with the lowest Id wins; the left join
    // still finds an attachment whose htxx row is missing.
    query.SQL.Add(QStringLiteral("select f.Id, f.htxxID, b.hetongID, b.biaoti, f.filename from filehash h "
                                 "join htfujian f on f.Id = h.fileid left join htxx b on b.Id = f.htxxID "
                                 "where h.sha256 = ? order by f.Id limit 1"));
    query.Params = {sha256};
    query.Open();
    if (query.Eof())
        return std::nullopt;
    return Holder{query.Fields(0).AsInteger(), query.Fields(1).AsInteger(), query.Fields(2).AsString(),
                  query.Fields(3).AsString(), query.Fields(4).AsString()};
}

Result<int> fillMissing(FDConnection &connection, std::optional<qint64> size, const KeepGoing &keepGoing)
{
    ensureTable(connection);
    // All ids are collected, and the query is closed, before any content is streamed.
    QList<qint64> missing;
    {
        FDQuery query(&connection);
        query.SQL.Add(
            QStringLiteral("select Id from htfujian where Id not in (select fileid from filehash)") +
            (size ? QStringLiteral(" and %1 = ?").arg(FileContent::sizeSql(connection)) : QString()) +
            QStringLiteral(" order by Id"));
        if (size)
            query.Params = {*size};
        query.Open();
        for (; !query.Eof(); query.Next())
            missing.append(query.Fields(0).AsInteger());
    }
    int recorded = 0;
    for (const qint64 id : missing) {
        HashSink sink;
        const Result<qint64> read = FileContent::read(
            connection, id, sink, [&keepGoing](qint64) { return !keepGoing || keepGoing(); });
        if (read.cancelled())
            return Failure::cancelled(cancelled());
        if (!read)
            continue; // deleted meanwhile, or unreadable: checked again next time
        // The lock is held across the existence check and the insert. The trigger only removes
        // rows that exist when the attachment is deleted, so recording a digest for an id deleted
        // during the read would leave a row that nothing removes.
        auto guard = connection.lock();
        if (connection.ExecSQLScalar(QStringLiteral("select count(*) from htfujian where Id = ?"), {id})
                .toInt()) {
            record(connection, id, sink.result());
            ++recorded;
        }
    }
    return recorded;
}

Result<std::optional<Holder>> storedCopyOf(FDConnection &connection, const QString &path)
{
    const Result<QByteArray> sha = hashFile(path);
    if (!sha)
        return sha.failure();
    // Equal content means equal size, so a 2,048-byte file makes only the stored files of 2,048
    // bytes be hashed.
    const Result<int> filled = fillMissing(connection, QFile(path).size());
    if (!filled)
        return filled.failure();
    return find(connection, *sha);
}

} // namespace FileHashes
