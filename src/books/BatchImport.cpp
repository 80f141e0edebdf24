#include "books/BatchImport.h"
#include "attachments/AttachmentStore.h"
#include "attachments/FileHashes.h"
#include "books/BatchSeen.h"
#include "books/DateText.h"
#include "ebooks/EbookFormat.h"
#include "ebooks/EbookInspect.h"
#include "platform/BlobStream.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/FileContent.h"
#include "platform/IconFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <memory>
#include <optional>
#include <vector>

namespace BatchImport {
namespace {

// The text columns of a book hold at most this many characters (string(50)).
constexpr qsizetype ShortColumn = 50;

struct Cancelled {};

// A closed connection (a restore or a change of the database password under way) is left closed:
// a statement would open it again on a file being replaced.
void requireOpen(FDConnection &connection)
{
    if (!connection.Connected())
        throw DataError(QStringLiteral("数据库连接已关闭，导入已停止"));
}

QString tooLarge()
{
    return QStringLiteral("文件太大，超过 %1 MB，无法存入数据库")
        .arg(AttachmentStore::MaxFileBytes / 1'000'000);
}

// A file of a book about to be stored, looked at before the connection is taken.
struct Prepared {
    QString path;
    QString name;
    SeenFiles::Stamp stamp;
    qint64 size = 0;
    QByteArray sha256; // empty until the content is read: then hashed as it is stored
    QByteArray preview;
    ebooks::Metadata metadata;
    bool readable = true; // something could be read inside
};

// What became of a file of a book once its content was read: stored, refused, a copy of another
// file of the book, or a copy of a stored file found at the last check. Each is counted once.
enum class Outcome { Stored, Refused, Duplicate, Copy };

// Passes a file's bytes through to whoever reads it, hashing them on the way: a file that is
// stored is read once, for its hash and its content together.
class HashingReader : public QIODevice {
public:
    explicit HashingReader(QIODevice &source) : m_source(source), m_hash(QCryptographicHash::Sha256)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    QByteArray result() const { return m_hash.result(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = m_source.read(data, maxSize);
        if (n > 0)
            m_hash.addData(QByteArrayView(data, n));
        else if (n < 0)
            setErrorString(m_source.errorString());
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice &m_source;
    QCryptographicHash m_hash;
};

// A file is a candidate by its e-book ending, else by its kind (read from its start only then).
bool isCandidate(const QFileInfo &info)
{
    return ebooks::hasEbookSuffix(info.fileName()) ||
           ebooks::bookFormat(info.filePath()) != ebooks::Kind::Other;
}

// One book's statements, with the connection held throughout so that no statement of the window
// falls inside its transaction. A transaction the window itself has open is let finish first.
class BookTransaction {
public:
    explicit BookTransaction(FDConnection &connection) : m_connection(connection)
    {
        for (;;) {
            m_guard = connection.lock();
            if (!connection.InTransaction())
                break;
            m_guard.unlock();
            QThread::msleep(5);
        }
        requireOpen(connection);
        connection.ExecSQL(QStringLiteral("SAVEPOINT import_book"));
    }
    ~BookTransaction()
    {
        if (m_open) {
            try {
                m_connection.ExecSQL(QStringLiteral("ROLLBACK TO import_book"));
                m_connection.ExecSQL(QStringLiteral("RELEASE import_book"));
            } catch (const DataError &) {
                // Already undone with the whole transaction.
            }
        }
    }
    void commit()
    {
        m_connection.ExecSQL(QStringLiteral("RELEASE import_book"));
        m_open = false;
    }

private:
    FDConnection &m_connection;
    std::unique_lock<std::recursive_mutex> m_guard;
    bool m_open = true;
};

class Importer {
public:
    Importer(FDConnection &connection, const QString &folder, const Options &options, BatchProgress *progress)
        : m_connection(connection), m_root(QDir(folder).absolutePath()), m_options(options),
          m_progress(progress), m_numbers(connection)
    {
        m_fallbackPreview = AttachmentStore::iconPreview(IconFile::fallbackIcon());
    }

    Report run()
    {
        try {
            {
                auto guard = m_connection.lock();
                requireOpen(m_connection);
                FileHashes::ensureTable(m_connection);
                SeenFiles::ensureTable(m_connection);
            }
            const Result<int> filled =
                FileHashes::fillMissing(m_connection, std::nullopt, [this] { return !stop(); });
            if (filled.cancelled())
                throw Cancelled{};
            readStoredSizes();
            count();
            importFolder(m_root);
            QDirIterator folders(m_root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            QStringList below;
            while (folders.hasNext())
                below << folders.next();
            below.sort(); // the same order each run
            for (const QString &dir : below)
                importFolder(dir);
        } catch (const Cancelled &) {
            m_report.cancelled = true;
        } catch (const DataError &e) {
            m_report.error = e.message();
        }
        return m_report;
    }

private:
    bool stop() const { return m_progress && m_progress->cancelled(); }
    void checkStop() const
    {
        if (stop())
            throw Cancelled{};
    }

    // Only a file of the size of a stored one can be a copy of it: the others are not read before
    // they are stored.
    void readStoredSizes()
    {
        auto guard = m_connection.lock();
        requireOpen(m_connection);
        FDQuery query(&m_connection);
        query.SQL.Add(
            QStringLiteral("select distinct %1 from htfujian").arg(FileContent::sizeSql(m_connection)));
        query.Open();
        for (; !query.Eof(); query.Next())
            m_sizes.insert(query.Fields(0).AsInteger());
    }

    void count()
    {
        if (!m_progress)
            return;
        int files = 0;
        qint64 bytes = 0;
        QDirIterator it(m_root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            checkStop();
            const QFileInfo info = it.fileInfo();
            if (isCandidate(info)) {
                ++files;
                bytes += info.size();
            }
        }
        m_progress->filesTotal = files;
        m_progress->bytesTotal = bytes;
    }

    void fileDone(qint64 size)
    {
        if (m_progress) {
            ++m_progress->filesDone;
            m_bytesBase += size;
            m_progress->bytesDone = m_bytesBase;
        }
    }

    void refuse(const QString &path, qint64 size, const QString &reason)
    {
        m_report.refused.append({path, reason});
        fileDone(size);
    }

    // The report's line for a file whose content is stored already: by `holder`, or by another file
    // of its book.
    void countDuplicate(const QString &path, const std::optional<FileHashes::Holder> &holder)
    {
        ++m_report.duplicates;
        m_report.duplicateLines.append(holder
                                           ? QStringLiteral("%1：已在图书“%2”中").arg(path, holder->bookTitle)
                                           : QStringLiteral("%1：与同名的另一个文件相同").arg(path));
    }

    // Counts the file as one whose content is stored already (by `holder`, or by another file of
    // its book), and remembers it so that the next run knows it without reading it.
    void duplicate(const SeenFiles::Stamp &stamp, const QByteArray &sha256,
                   const std::optional<FileHashes::Holder> &holder)
    {
        countDuplicate(stamp.path, holder);
        if (!sha256.isEmpty()) {
            auto guard = m_connection.lock();
            requireOpen(m_connection);
            SeenFiles::remember(m_connection, stamp, sha256);
        }
        fileDone(stamp.size);
    }

    void importFolder(const QString &dir)
    {
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        QMap<QString, QFileInfoList> groups; // by base name, in name order
        m_kinds.clear();
        for (const QFileInfo &info : entries) {
            checkStop();
            // A file named as an e-book is one whatever it holds: its kind is read only if it is
            // stored. Another is read here, once, for the choice and for the look inside.
            if (ebooks::hasEbookSuffix(info.fileName())) {
                groups[info.completeBaseName()].append(info);
                continue;
            }
            const ebooks::Kind kind = ebooks::bookFormat(info.filePath());
            if (kind != ebooks::Kind::Other) {
                groups[info.completeBaseName()].append(info);
                m_kinds.insert(info.filePath(), kind);
            }
        }
        for (auto it = groups.cbegin(); it != groups.cend(); ++it)
            importBook(dir, it.key(), it.value());
    }

    // The stored file that holds what the file held when the import last met it, if it is unchanged.
    std::optional<FileHashes::Holder> knownCopy(const SeenFiles::Stamp &stamp)
    {
        auto guard = m_connection.lock();
        requireOpen(m_connection);
        const std::optional<QByteArray> sha = SeenFiles::hashOf(m_connection, stamp);
        if (!sha)
            return std::nullopt;
        return FileHashes::find(m_connection, *sha);
    }

    std::optional<Prepared> prepare(const QFileInfo &info, QSet<QByteArray> &inBook)
    {
        checkStop();
        if (m_progress)
            m_progress->setCurrent(info.fileName());
        if (info.size() > AttachmentStore::MaxFileBytes) {
            refuse(info.filePath(), info.size(), tooLarge());
            return std::nullopt;
        }
        Prepared file;
        file.stamp = SeenFiles::stampOf(info);
        if (const std::optional<FileHashes::Holder> holder = knownCopy(file.stamp)) {
            duplicate(file.stamp, {}, holder);
            return std::nullopt;
        }
        if (m_sizes.contains(info.size())) {
            const Result<QByteArray> sha = FileHashes::hashFile(info.filePath(), [this] { return !stop(); });
            if (sha.cancelled())
                throw Cancelled{};
            if (!sha) {
                refuse(info.filePath(), info.size(), sha.error());
                return std::nullopt;
            }
            std::optional<FileHashes::Holder> holder;
            {
                auto guard = m_connection.lock();
                requireOpen(m_connection);
                holder = FileHashes::find(m_connection, *sha);
            }
            if (holder || inBook.contains(*sha)) {
                duplicate(file.stamp, *sha, holder);
                return std::nullopt;
            }
            inBook.insert(*sha);
            file.sha256 = *sha;
        }
        m_sizes.insert(info.size()); // a later file of this size may be a copy of this one
        file.path = info.filePath();
        file.name = info.fileName();
        file.size = info.size();
        const auto known = m_kinds.constFind(file.path);
        const ebooks::Kind format = known != m_kinds.cend() ? *known : ebooks::bookFormat(file.path);
        std::optional<ebooks::Inspection> inside;
        if (format != ebooks::Kind::Text && format != ebooks::Kind::Other) {
            const Result<ebooks::Inspection> inspection = ebooks::inspect(file.path, format);
            if (inspection)
                inside = *inspection;
        }
        file.readable =
            format == ebooks::Kind::Text || inside ||
            (format != ebooks::Kind::Other && format != ebooks::Kind::Pdf && format != ebooks::Kind::Epub);
        if (inside) {
            file.metadata = inside->metadata;
            if (!inside->cover.isNull())
                file.preview = ebooks::coverPreview(inside->cover);
        }
        if (file.preview.isEmpty())
            file.preview = m_options.icons.value(info.suffix().toLower(), m_fallbackPreview);
        return file;
    }

    void importBook(const QString &dir, const QString &baseName, const QFileInfoList &infos)
    {
        QList<Prepared> files;
        QSet<QByteArray> inBook;
        for (const QFileInfo &info : infos)
            if (std::optional<Prepared> file = prepare(info, inBook))
                files.append(std::move(*file));
        if (files.isEmpty())
            return;

        // A book of no more than a batch of pieces goes in in one transaction, its contents and
        // its rows: a click waits for no more than it would for one batch, and the book costs one
        // commit (each one syncs the disk). A larger book's files go in first, in short
        // transactions of their own (a click waits for one batch, not for the book), then its rows.
        qint64 bookBytes = 0;
        for (const Prepared &file : files)
            bookBytes += file.size;
        std::optional<BookTransaction> transaction;
        if (bookBytes <= BlobStream::chunkBytes())
            transaction.emplace(m_connection);
        std::vector<std::unique_ptr<FileContent::Writer>> contents;
        QList<Outcome> outcomes;
        qint64 offset = 0; // bytes of the book's files before this one
        for (Prepared &file : files) {
            if (m_progress)
                m_progress->setCurrent(file.name);
            contents.push_back(std::make_unique<FileContent::Writer>(m_connection));
            const bool hashed = !file.sha256.isEmpty();
            const Result<void> done = writeContent(*contents.back(), file, m_bytesBase + offset);
            offset += file.size;
            if (done.cancelled())
                throw Cancelled{}; // the whole book is undone
            if (!done) {
                refuse(file.path, file.size, done.error());
                outcomes.append(Outcome::Refused);
            } else if (!hashed && inBook.contains(file.sha256)) {
                contents.back().reset(); // its pieces go
                duplicate(file.stamp, file.sha256, std::nullopt);
                outcomes.append(Outcome::Duplicate);
            } else {
                inBook.insert(file.sha256);
                outcomes.append(Outcome::Stored);
            }
        }

        if (!outcomes.contains(Outcome::Stored) && !transaction)
            return;
        if (!transaction)
            transaction.emplace(m_connection);
        // Checked again with the connection held: a copy may have been stored meanwhile (attached
        // by hand), and a file hashed only as it was stored was not checked at all.
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (outcomes.at(i) != Outcome::Stored)
                continue;
            const Prepared &file = files.at(i);
            if (const std::optional<FileHashes::Holder> holder =
                    FileHashes::find(m_connection, file.sha256)) {
                countDuplicate(file.path, holder);
                SeenFiles::remember(m_connection, file.stamp, file.sha256);
                outcomes[i] = Outcome::Copy;
            }
        }
        const auto countCopies = [&] {
            for (qsizetype i = 0; i < files.size(); ++i)
                if (outcomes.at(i) == Outcome::Copy)
                    fileDone(files.at(i).size);
        };
        if (!outcomes.contains(Outcome::Stored)) {
            transaction->commit(); // what was learnt of the copies, and no empty book
            countCopies();
            return;
        }
        ebooks::Metadata details;
        const auto fill = [](QString &field, const QString &value) {
            if (field.isEmpty())
                field = value;
        };
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (outcomes.at(i) != Outcome::Stored)
                continue;
            const ebooks::Metadata &metadata = files.at(i).metadata;
            fill(details.title, metadata.title);
            fill(details.author, metadata.author);
            fill(details.publisher, metadata.publisher);
            fill(details.summary, metadata.summary);
        }
        const QString title = (details.title.isEmpty() ? baseName : details.title).left(ShortColumn);
        const int category = categoryFor(dir);
        const QString today = DateText::toStored(m_options.today);
        m_connection.ExecSQL(
            QStringLiteral(
                "insert into htxx(FID, hetongID, biaoti, qddate, jsdate, date, userid, jine, jiafang, "
                "yifang, weizhi, beizhu) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {category, m_numbers.next(), title, today, QString(), today, m_options.userId, 0.0,
             details.publisher.left(ShortColumn), details.author.left(ShortColumn), QString(),
             details.summary});
        const qint64 book = m_connection.lastInsertRowId();
        int stored = 0;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const Prepared &file = files.at(i);
            if (outcomes.at(i) != Outcome::Stored)
                continue;
            m_connection.ExecSQL(
                QStringLiteral("insert into htfujian(htxxID, filename, leixing, pic, fujian) "
                               "values(?, ?, ?, ?, ?)"),
                {book, file.name, AttachmentStore::typeOf(file.name), file.preview,
                 contents.at(size_t(i))->value()});
            const qint64 id = m_connection.lastInsertRowId();
            contents.at(size_t(i))->attach(id);
            FileHashes::record(m_connection, id, file.sha256);
            SeenFiles::remember(m_connection, file.stamp, file.sha256);
            ++stored;
        }
        transaction->commit();
        countCopies();
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (outcomes.at(i) != Outcome::Stored)
                continue;
            fileDone(files.at(i).size);
            if (!files.at(i).readable)
                m_report.withoutDetails.append(files.at(i).path);
        }
        ++m_report.booksAdded;
        m_report.filesStored += stored;
        if (m_options.bookAdded)
            m_options.bookAdded(book);
    }

    // One file's content, shown by no row yet: a file that cannot be read leaves the others of its
    // book. A file not hashed yet is hashed on the way.
    Result<void> writeContent(FileContent::Writer &content, Prepared &file, qint64 base)
    {
        QFile source(file.path);
        if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return Failure(QStringLiteral("无法读取文件（%1）").arg(source.errorString()));
        const qint64 size = source.size();
        if (size > AttachmentStore::MaxFileBytes)
            return Failure(tooLarge());
        {
            auto guard = m_connection.lock();
            requireOpen(m_connection);
        }
        HashingReader reader(source);
        Result<void> written = content.write(reader, size, [this, base](qint64 done) {
            if (m_progress)
                m_progress->bytesDone = base + done;
            return !stop();
        });
        if (!written && m_progress)
            m_progress->bytesDone = base;
        if (written && file.sha256.isEmpty())
            file.sha256 = reader.result();
        return written;
    }

    // The category of the books of `dir`: the chosen one, or with mirroring the one of the same path
    // of captions under it, found or made (inside the book's transaction: made only for a book).
    int categoryFor(const QString &dir)
    {
        if (!m_options.mirrorFolders || dir == m_root)
            return m_options.categoryId;
        if (const auto known = m_categories.constFind(dir); known != m_categories.cend())
            return *known;
        int parent = m_options.categoryId;
        QString path = m_root;
        for (const QString &part : QDir(m_root).relativeFilePath(dir).split(u'/', Qt::SkipEmptyParts)) {
            path += u'/' + part;
            if (const auto known = m_categories.constFind(path); known != m_categories.cend()) {
                parent = *known;
                continue;
            }
            const QVariant found = m_connection.ExecSQLScalar(
                QStringLiteral(
                    "select Id from hetongfenname where PID = ? and CAPTION = ? order by Id limit 1"),
                {parent, part});
            if (found.isValid() && !found.isNull()) {
                parent = found.toInt();
            } else {
                m_connection.ExecSQL(QStringLiteral("insert into hetongfenname(PID, CAPTION) values(?, ?)"),
                                     {parent, part});
                parent = int(m_connection.lastInsertRowId());
            }
            m_categories.insert(path, parent);
        }
        return parent;
    }

    FDConnection &m_connection;
    const QString m_root;
    const Options &m_options;
    BatchProgress *m_progress;
    BookNumbers m_numbers;
    QByteArray m_fallbackPreview;
    QHash<QString, int> m_categories;
    QHash<QString, ebooks::Kind> m_kinds; // of the files of the folder being imported, by path
    QSet<qint64> m_sizes;                 // of the stored files and of those of this run
    qint64 m_bytesBase = 0;
    Report m_report;
};

} // namespace

QString Report::text() const
{
    QStringList lines;
    if (!error.isEmpty())
        lines << QStringLiteral("导入因数据库错误而停止：%1").arg(error);
    else if (cancelled)
        lines << QStringLiteral("导入已取消，已经导入的图书都保留了；再次导入同一文件夹会从中断处继续。");
    lines << QStringLiteral("新增图书 %1 本，存入文件 %2 个，跳过重复文件 %3 个，未导入文件 %4 个。")
                 .arg(booksAdded)
                 .arg(filesStored)
                 .arg(duplicates)
                 .arg(refused.size());
    if (!refused.isEmpty()) {
        lines << QStringLiteral("未导入的文件：");
        for (const Refusal &r : refused)
            lines << QStringLiteral("%1：%2").arg(r.path, r.reason);
    }
    if (!withoutDetails.isEmpty()) {
        lines << QStringLiteral("已存入，但无法读取书目信息（文件可能已损坏，书名取自文件名）：");
        lines << withoutDetails;
    }
    if (!duplicateLines.isEmpty()) {
        lines << QStringLiteral("重复的文件：");
        lines << duplicateLines;
    }
    return lines.join(u'\n');
}

Report run(FDConnection &connection, const QString &folder, const Options &options, BatchProgress *progress)
{
    if (!QFileInfo(folder).isDir()) {
        Report report;
        report.error = QStringLiteral("文件夹“%1”不存在").arg(folder);
        return report;
    }
    try {
        return Importer(connection, folder, options, progress).run();
    } catch (const DataError &e) { // reading the catalogue's numbers
        Report report;
        report.error = e.message();
        return report;
    }
}

BookNumbers::BookNumbers(FDConnection &connection)
{
    static const QRegularExpression numbered(QStringLiteral("^(.*?)([0-9]{1,18})$"));
    const QString newest = connection
                               .ExecSQLScalar(QStringLiteral(
                                   "select trim(hetongID) from htxx where trim(hetongID) glob '*[0-9]' "
                                   "order by Id desc limit 1"))
                               .toString();
    const QRegularExpressionMatch match = numbered.match(newest);
    if (match.hasMatch()) {
        m_prefix = match.captured(1);
        m_width = int(match.captured(2).size());
    } else {
        m_prefix = QStringLiteral("DZ");
    }
    FDQuery query(&connection);
    query.SQL.Add(QStringLiteral("select trim(hetongID) from htxx where substr(trim(hetongID), 1, ?) = ?"));
    query.Params = {qint64(m_prefix.size()), m_prefix};
    query.Open();
    for (; !query.Eof(); query.Next()) {
        const QString number = query.Fields(0).AsString();
        m_taken.insert(number);
        const QRegularExpressionMatch m = numbered.match(number);
        if (m.hasMatch() && m.captured(1) == m_prefix)
            m_last = std::max(m_last, m.captured(2).toLongLong());
    }
}

QString BookNumbers::next()
{
    QString number;
    do
        number = m_prefix + QStringLiteral("%1").arg(++m_last, m_width, 10, QLatin1Char('0'));
    while (m_taken.contains(number));
    m_taken.insert(number);
    return number;
}

} // namespace BatchImport
