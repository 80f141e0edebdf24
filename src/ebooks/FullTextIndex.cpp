/*
 * Keeps a full-text index of stored attachments in SQLite FTS4. fulltext holds each attachment's
 * search tokens and stored body under docid equal to the attachment Id. fulltext_files records
 * every attachment tried and whether it gave any text, and fulltext_cut, created only when first
 * needed, records why a text ends early. indexAttachment reads the name and size under the lock,
 * copies the blob into a memory file, has it read in the child without holding the lock, then
 * takes the lock again, checks that the row is unchanged and writes all three tables in one
 * transaction. Triggers on htfujian drop index rows together with their attachment.
 * prepareStatements registers the snippet function that snippetColumn's SQL calls.
 */
#include "ebooks/FullTextIndex.h"
#include "ebooks/EbookFile.h"
#include "ebooks/EbookFormat.h"
#include "ebooks/EbookText.h"
#include "ebooks/FullTextTokens.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/FileContent.h"

#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ebooks {
namespace {

// A snippet shows 15 characters before the match and spans at least 60 characters.
constexpr qsizetype snippetBefore = 15;
constexpr qsizetype snippetLength = 60;

// The SQL form of snippet(body, typed). SQLITE_TRANSIENT makes SQLite copy the result, because the
// QByteArray is destroyed when the function returns.
void snippetFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    const auto text = [](sqlite3_value *value) {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
        return QString::fromUtf8(bytes, sqlite3_value_bytes(value));
    };
    const QByteArray result = snippet(text(values[0]), text(values[1])).toUtf8();
    sqlite3_result_text(context, result.constData(), int(result.size()), SQLITE_TRANSIENT);
}

// Where a typed word first occurs: Chinese anywhere, other words at a word's start.
qsizetype firstOccurrence(const QString &body, const QString &word, qsizetype *length)
{
    // The choice of pattern is made by the word's first character alone. When that character is
    // ideographic, whitespace may fall between the characters: "文字" becomes 文\s*字, which also
    // matches "文\n字". Other words must begin at a word start: "cat" matches in "catalog" but not
    // in "concat". The returned position and the length stored in *length refer to the body as it
    // stands, including any whitespace; -1 means no match.
    QString pattern;
    if (isIdeographic(word.toUcs4().value(0))) {
        // Chinese text extracted from pages is broken into lines anywhere.
        QStringList characters;
        for (const char32_t c : word.toUcs4())
            characters << QRegularExpression::escape(QString::fromUcs4(&c, 1));
        pattern = characters.join(QStringLiteral("\\s*"));
    } else {
        pattern = QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(word);
    }
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption |
                                                     QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = expression.match(body);
    if (!match.hasMatch())
        return -1;
    *length = match.capturedLength();
    return match.capturedStart();
}

QString closedText() { return QStringLiteral("数据库已关闭"); }

// fulltext_cut exists only after some file has first been cut short, so every use of it is guarded
// by this check.
bool cutTableExists(FDConnection &connection)
{
    return connection
               .ExecSQLScalar(
                   QStringLiteral("select count(*) from sqlite_master where name = 'fulltext_cut'"))
               .toInt() == 1;
}

} // namespace

// True only when both fulltext and fulltext_files are present.
bool FullTextIndex::exists(FDConnection &connection)
{
    return connection
               .ExecSQLScalar(QStringLiteral(
                   "select count(*) from sqlite_master where name in ('fulltext', 'fulltext_files')"))
               .toInt() == 2;
}

void FullTextIndex::ensureTables()
{
    auto guard = m_connection.lock();
    if (exists(m_connection))
        return;
    m_connection.StartTransaction();
    try {
        m_connection.ExecSQL(QStringLiteral(
            "create virtual table if not exists fulltext using fts4(tokens, body, notindexed=body)"));
        m_connection.ExecSQL(QStringLiteral("create table if not exists fulltext_files "
                                            "(fujianId integer primary key, indexed integer not null)"));
        // When an attachment row is deleted, its index row and its file record go with it.
        m_connection.ExecSQL(
            QStringLiteral("create trigger if not exists fulltext_forget after delete on htfujian begin "
                           "delete from fulltext where docid = old.Id; delete from fulltext_files where "
                           "fujianId = old.Id; end"));
        m_connection.Commit();
    } catch (...) {
        m_connection.Rollback();
        throw;
    }
}

// Returns true only when the whole index was cleared. The order matters: file records of vanished
// attachments go first, then cut reasons with no file record, then index documents of vanished
// attachments. Finally the count of files marked indexed must equal the count of stored documents.
// For example, 10 marked files but 9 documents clears everything, so every attachment becomes
// pending again.
bool FullTextIndex::repair()
{
    auto guard = m_connection.lock();
    if (closedForUs())
        return false;
    ensureTables();
    m_connection.ExecSQL(
        QStringLiteral("delete from fulltext_files where fujianId not in (select Id from htfujian)"));
    if (cutTableExists(m_connection))
        m_connection.ExecSQL(QStringLiteral(
            "delete from fulltext_cut where fujianId not in (select fujianId from fulltext_files)"));
    // By the index's own table of documents: a scan of the index itself would read every text.
    m_connection.ExecSQL(
        QStringLiteral("delete from fulltext where docid in (select docid from fulltext_docsize "
                       "where docid not in (select Id from htfujian))"));
    const qint64 indexed =
        m_connection.ExecSQLScalar(QStringLiteral("select count(*) from fulltext_files where indexed = 1"))
            .toLongLong();
    const qint64 stored =
        m_connection.ExecSQLScalar(QStringLiteral("select count(*) from fulltext_docsize")).toLongLong();
    if (indexed == stored)
        return false;
    clear();
    return true;
}

// Operations give up only when the index was told to leave a closed connection closed and the
// connection is indeed down.
bool FullTextIndex::closedForUs() const { return m_leaveClosed && !m_connection.Connected(); }

// Returns up to `limit` attachment Ids with no file record, in ascending order. Files that gave no
// text are still recorded, so they do not come back.
QList<qint64> FullTextIndex::pending(int limit)
{
    auto guard = m_connection.lock();
    if (closedForUs())
        return {};
    ensureTables();
    FDQuery query(&m_connection);
    // Every file, whatever its name: a book saved under another name is found by its content.
    query.SQL.Add(QStringLiteral(
        "select Id from htfujian where Id not in (select fujianId from fulltext_files) order by Id limit ?"));
    query.Params = {limit};
    query.Open();
    QList<qint64> ids;
    for (; !query.Eof(); query.Next())
        ids.append(query.Fields(0).AsInteger());
    return ids;
}

int memoryCopy(FDConnection &connection, qint64 attachmentId, const QString &fileName,
               const std::function<bool()> &stopped, QString *error)
{
    // An anonymous file that lives only in memory, marked close-on-exec. The write loop leaves its
    // file offset at the end of the data.
    const int fd = memfd_create("zendok-attachment", MFD_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("无法读取附件（%1）").arg(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    FileContent::Device blob(connection, attachmentId);
    if (!blob.open(QIODevice::ReadOnly)) {
        close(fd);
        *error = QStringLiteral("无法读取附件 %1（%2）").arg(fileName, blob.errorString());
        return -1;
    }
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // The copy goes 1 MiB at a time, checking `stopped` before each block. Partial writes continue
    // from where they stopped, EINTR is retried, and a write that returns 0 counts as a failure.
    for (;;) {
        if (stopped && stopped()) {
            close(fd);
            *error = QStringLiteral("读取文字已停止");
            return -1;
        }
        const qint64 n = blob.read(block.data(), block.size());
        if (n == 0)
            break;
        qint64 written = 0;
        while (n > 0 && written < n) {
            const ssize_t w = write(fd, block.constData() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            written += w;
        }
        // A negative read reports the blob's error; a short write reports the errno of the failed
        // write.
        if (n < 0 || written < n) {
            close(fd);
            *error = QStringLiteral("无法读取附件 %1（%2）")
                         .arg(fileName, n < 0 ? blob.errorString() : QString::fromLocal8Bit(strerror(errno)));
            return -1;
        }
    }
    return fd;
}

Result<void> FullTextIndex::indexAttachment(qint64 attachmentId, const std::function<bool()> &stopped)
{
    QString fileName;
    qint64 size = 0;
    {
        auto guard = m_connection.lock();
        if (closedForUs())
            return Failure(closedText());
        FDQuery query(&m_connection);
        query.SQL.Add(QStringLiteral("select filename, %1 from htfujian where Id = ?")
                          .arg(FileContent::sizeSql(m_connection)));
        query.Params = {attachmentId};
        query.Open();
        if (query.Eof())
            return Failure(QStringLiteral("附件已经删除"));
        fileName = query.Fields(0).AsString();
        size = query.Fields(1).AsInteger();
    }
    // The stored file is read in place, a piece at a time with the lock taken for each, into
    // memory the child reads; the parent's own memory follows the text, not the file.
    Result<Text> text = Failure(QStringLiteral("这种文件没有可检索的文字"));
    // The kind is taken from the name first. Only a file whose name says nothing and which is not
    // empty has its first FormatHeadBytes read to decide the kind. A file still of no kind keeps
    // the no-searchable-text failure and is recorded with indexed = 0.
    Kind kind = kindOf(fileName);
    if (kind == Kind::Other && size > 0) {
        FileContent::Device blob(m_connection, attachmentId);
        if (blob.open(QIODevice::ReadOnly))
            kind = readingKind(blob.read(FormatHeadBytes), fileName);
    }
    if (kind != Kind::Other) {
        QString error;
        const int fd = memoryCopy(m_connection, attachmentId, fileName, stopped, &error);
        // A failed copy counts as a cancellation only when `stopped` says so; that case, and a
        // cancelled reading, return before anything is recorded, so the file stays pending.
        if (fd < 0 && stopped && stopped())
            return Failure::cancelled(error);
        text = fd < 0 ? Result<Text>(Failure(error)) : ebooks::text(fd, fileName, stopped);
        if (fd >= 0)
            close(fd);
        if (text.cancelled())
            return text.failure();
    }
    // Compatibility forms become the ordinary characters they stand for: fonts often map a glyph
    // to a Kangxi radical (⽂) where the text means the ideograph (文), and full-width letters are
    // the same words as half-width ones.
    const QString body = text ? text->body.normalized(QString::NormalizationForm_KC) : QString();
    const QString cut = text ? text->cut : QString();
    const QString tokens = indexTokens(body);

    auto guard = m_connection.lock();
    if (closedForUs())
        return Failure(closedText());
    ensureTables();
    // The same file still, not one deleted meanwhile (or of a restored catalogue under its Id).
    const QVariant stillThere = m_connection.ExecSQLScalar(
        QStringLiteral("select count(*) from htfujian where Id = ? and filename = ? and %1 = ?")
            .arg(FileContent::sizeSql(m_connection)),
        {attachmentId, fileName, size});
    if (stillThere.toInt() != 1)
        return Failure(QStringLiteral("附件已经删除或更改"));
    // Joins a transaction the caller already holds, and only commits or rolls back one it started
    // itself.
    const bool ownTransaction = !m_connection.InTransaction();
    if (ownTransaction)
        m_connection.StartTransaction();
    try {
        // Deleting first makes re-indexing replace the old document. A file with no tokens keeps
        // no document but is still recorded with indexed = 0.
        m_connection.ExecSQL(QStringLiteral("delete from fulltext where docid = ?"), {attachmentId});
        if (!tokens.isEmpty())
            m_connection.ExecSQL(QStringLiteral("insert into fulltext(docid, tokens, body) values(?, ?, ?)"),
                                 {attachmentId, tokens, body});
        m_connection.ExecSQL(
            QStringLiteral("insert or replace into fulltext_files(fujianId, indexed) values(?, ?)"),
            {attachmentId, tokens.isEmpty() ? 0 : 1});
        if (!cut.isEmpty()) {
            // The cut table and its delete trigger are created inside the same transaction that
            // records the first reason.
            m_connection.ExecSQL(QStringLiteral("create table if not exists fulltext_cut (fujianId integer "
                                                "primary key, reason text not null)"));
            m_connection.ExecSQL(QStringLiteral(
                "create trigger if not exists fulltext_cut_forget after delete on htfujian begin "
                "delete from fulltext_cut where fujianId = old.Id; end"));
            m_connection.ExecSQL(
                QStringLiteral("insert or replace into fulltext_cut(fujianId, reason) values(?, ?)"),
                {attachmentId, cut});
        } else if (cutTableExists(m_connection)) {
            // A text that is now whole clears any reason recorded earlier for that file.
            m_connection.ExecSQL(QStringLiteral("delete from fulltext_cut where fujianId = ?"),
                                 {attachmentId});
        }
        if (ownTransaction)
            m_connection.Commit();
    } catch (...) {
        if (ownTransaction)
            m_connection.Rollback();
        throw;
    }
    // The file is recorded before a reading failure is returned, so a failing file is not picked
    // up again.
    if (!text)
        return Failure(text.error());
    return {};
}

// Works in batches of 100. When a batch brings no new Id, because everything left was tried and
// not recorded (changed meanwhile or cancelled), the loop ends. For example, 100 changed files
// return the same batch, the tried count stays the same, and the loop stops. The result counts
// every attempt, failed ones included.
int FullTextIndex::indexPending()
{
    QSet<qint64> tried; // one that changed under us is not tried again and again
    for (QList<qint64> batch = pending(100); !batch.isEmpty(); batch = pending(100)) {
        const qsizetype before = tried.size();
        for (const qint64 id : batch)
            if (!tried.contains(id)) {
                tried.insert(id);
                (void)indexAttachment(id); // a file without text is recorded and left
            }
        if (tried.size() == before)
            break;
    }
    return int(tried.size());
}

// Every cut-short attachment with its reason, ordered by attachment Id; empty when the table was
// never created.
QMap<qint64, QString> FullTextIndex::cutShort()
{
    QMap<qint64, QString> files;
    auto guard = m_connection.lock();
    if (closedForUs() || !cutTableExists(m_connection))
        return files;
    FDQuery query(&m_connection);
    query.SQL.Add(QStringLiteral("select fujianId, reason from fulltext_cut order by fujianId"));
    query.Open();
    for (; !query.Eof(); query.Next())
        files.insert(query.Fields(0).AsInteger(), query.Fields(1).AsString());
    return files;
}

QString FullTextIndex::cutReason(qint64 attachmentId)
{
    auto guard = m_connection.lock();
    if (closedForUs() || !cutTableExists(m_connection))
        return {};
    return m_connection
        .ExecSQLScalar(QStringLiteral("select reason from fulltext_cut where fujianId = ?"), {attachmentId})
        .toString();
}

// Empties the index, the file records and any cut reasons together, so that every attachment
// becomes pending.
void FullTextIndex::clear()
{
    auto guard = m_connection.lock();
    if (closedForUs())
        return;
    ensureTables();
    const bool ownTransaction = !m_connection.InTransaction();
    if (ownTransaction)
        m_connection.StartTransaction();
    try {
        m_connection.ExecSQL(QStringLiteral("delete from fulltext"));
        m_connection.ExecSQL(QStringLiteral("delete from fulltext_files"));
        if (cutTableExists(m_connection))
            m_connection.ExecSQL(QStringLiteral("delete from fulltext_cut"));
        if (ownTransaction)
            m_connection.Commit();
    } catch (...) {
        if (ownTransaction)
            m_connection.Rollback();
        throw;
    }
}

void FullTextIndex::optimize()
{
    auto guard = m_connection.lock();
    // The FTS4 'optimize' command merges the index's segments into one.
    if (exists(m_connection))
        m_connection.ExecSQL(QStringLiteral("insert into fulltext(fulltext) values('optimize')"));
}

QList<FullTextIndex::Hit> FullTextIndex::search(const QString &typed)
{
    QList<Hit> hits;
    // Input that produces no match expression gives no hits. The hits come ordered by book and
    // then by attachment.
    const QString expression = matchExpression(typed);
    if (expression.isEmpty())
        return hits;
    auto guard = m_connection.lock();
    if (!exists(m_connection))
        return hits;
    FDQuery query(&m_connection);
    query.SQL.Add(
        QStringLiteral("select f.Id, f.htxxID from htfujian f where f.Id in "
                       "(select docid from fulltext where tokens match ?) order by f.htxxID, f.Id"));
    query.Params = {expression};
    query.Open();
    for (; !query.Eof(); query.Next())
        hits.append({query.Fields(0).AsInteger(), query.Fields(1).AsInteger()});
    return hits;
}

void FullTextIndex::prepareStatements()
{
    auto guard = m_connection.lock();
    ensureTables();
    sqlite3 *db = m_connection.handle();
    // Registered on this connection only, as deterministic with two arguments. Any SQL built by
    // snippetColumn needs this done first on the same connection.
    if (sqlite3_create_function_v2(db, "zendok_snippet", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   snippetFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlitebind::fail(db);
}

QString FullTextIndex::bookCondition(const QString &bookKey, int matchParameter)
{
    // A WHERE fragment that uses a numbered parameter for the match expression. With bookKey
    // "b.Id" and parameter 3 it reads "b.Id in (select … match ?3))".
    return QStringLiteral("%1 in (select f.htxxID from htfujian f where f.Id in "
                          "(select docid from fulltext where tokens match ?%2))")
        .arg(bookKey)
        .arg(matchParameter);
}

QString FullTextIndex::snippetColumn(const QString &bookKey, int matchParameter, int typedParameter)
{
    // The snippet comes from the matching document with the lowest docid among the book's
    // attachments that have indexed = 1. The match parameter number can be the same one given to
    // bookCondition.
    return QStringLiteral(
               "(select zendok_snippet(t.body, ?%3) from fulltext t where t.tokens match ?%2 "
               "and t.docid in (select f.Id from htfujian f join fulltext_files s on s.fujianId = f.Id "
               "where f.htxxID = %1 and s.indexed = 1) order by t.docid limit 1)")
        .arg(bookKey)
        .arg(matchParameter)
        .arg(typedParameter);
}

QString snippet(const QString &body, const QString &typed)
{
    qsizetype best = -1;
    qsizetype bestLength = 0;
    // The typed words get the same NFKC form the bodies got at indexing, and the earliest
    // occurrence of any of them sets the window.
    for (const QString &word : searchWords(typed.normalized(QString::NormalizationForm_KC))) {
        qsizetype length = 0;
        const qsizetype at = firstOccurrence(body, word, &length);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            bestLength = length;
        }
    }
    if (best < 0)
        return {};
    // The window starts 15 characters before the match and covers at least 60 characters,
    // stretching to include the whole match. A match at 100 of length 4 gives 85..145. A match at
    // 5 gives 0..60, with no leading ellipsis. A match at 100 of length 80 gives a length of 95.
    const qsizetype start = std::max<qsizetype>(0, best - snippetBefore);
    const qsizetype length = std::max(snippetLength, best - start + bestLength);
    QString text = body.mid(start, length).simplified();
    if (start > 0)
        text.prepend(u'…');
    // The test uses the window's length before simplification, so the trailing ellipsis marks body
    // text beyond the window.
    if (start + length < body.size())
        text.append(u'…');
    return text;
}

} // namespace ebooks
