#include "books/BatchImport.h"
#include "attachments/AttachmentStore.h"
#include "attachments/FileHashes.h"
#include "books/DateText.h"
#include "ebooks/EbookFormat.h"
#include "ebooks/EbookInspect.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/FileContent.h"
#include "platform/IconFile.h"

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
    qint64 size = 0;
    QByteArray sha256;
    QByteArray preview;
    ebooks::Metadata metadata;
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
            }
            const Result<int> filled =
                FileHashes::fillMissing(m_connection, std::nullopt, [this] { return !stop(); });
            if (filled.cancelled())
                throw Cancelled{};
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

    void refuse(const QFileInfo &info, const QString &reason)
    {
        m_report.refused.append({info.filePath(), reason});
        fileDone(info.size());
    }

    void importFolder(const QString &dir)
    {
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        QMap<QString, QFileInfoList> groups; // by base name, in name order
        m_kinds.clear();
        for (const QFileInfo &info : entries) {
            checkStop();
            // The kind is read here once, for the choice and for the look inside.
            const ebooks::Kind kind = ebooks::bookFormat(info.filePath());
            if (ebooks::hasEbookSuffix(info.fileName()) || kind != ebooks::Kind::Other) {
                groups[info.completeBaseName()].append(info);
                m_kinds.insert(info.filePath(), kind);
            }
        }
        for (auto it = groups.cbegin(); it != groups.cend(); ++it)
            importBook(dir, it.key(), it.value());
    }

    std::optional<Prepared> prepare(const QFileInfo &info, QSet<QByteArray> &inBook)
    {
        checkStop();
        if (m_progress)
            m_progress->setCurrent(info.fileName());
        if (info.size() > AttachmentStore::MaxFileBytes) {
            refuse(info, tooLarge());
            return std::nullopt;
        }
        const Result<QByteArray> sha = FileHashes::hashFile(info.filePath(), [this] { return !stop(); });
        if (sha.cancelled())
            throw Cancelled{};
        if (!sha) {
            refuse(info, sha.error());
            return std::nullopt;
        }
        std::optional<FileHashes::Holder> holder;
        {
            auto guard = m_connection.lock();
            requireOpen(m_connection);
            holder = FileHashes::find(m_connection, *sha);
        }
        if (holder || inBook.contains(*sha)) {
            ++m_report.duplicates;
            m_report.duplicateLines.append(
                holder ? QStringLiteral("%1：已在图书“%2”中").arg(info.filePath(), holder->bookTitle)
                       : QStringLiteral("%1：与同名的另一个文件相同").arg(info.filePath()));
            fileDone(info.size());
            return std::nullopt;
        }
        inBook.insert(*sha);
        Prepared file;
        file.path = info.filePath();
        file.name = info.fileName();
        file.size = info.size();
        file.sha256 = *sha;
        const ebooks::Kind format = m_kinds.value(file.path, ebooks::Kind::Other);
        std::optional<ebooks::Inspection> inside;
        if (format != ebooks::Kind::Text && format != ebooks::Kind::Other) {
            const Result<ebooks::Inspection> inspection = ebooks::inspect(file.path, format);
            if (inspection)
                inside = *inspection;
        }
        const bool readable =
            format == ebooks::Kind::Text || inside ||
            (format != ebooks::Kind::Other && format != ebooks::Kind::Pdf && format != ebooks::Kind::Epub);
        if (!readable)
            m_report.withoutDetails.append(file.path);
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
        ebooks::Metadata details;
        const auto fill = [](QString &field, const QString &value) {
            if (field.isEmpty())
                field = value;
        };
        for (const Prepared &file : files) {
            fill(details.title, file.metadata.title);
            fill(details.author, file.metadata.author);
            fill(details.publisher, file.metadata.publisher);
            fill(details.summary, file.metadata.summary);
        }
        const QString title = (details.title.isEmpty() ? baseName : details.title).left(ShortColumn);

        // The files' contents first, each in short transactions of its own (a click waits for one
        // batch of pieces, not for the book); then the book and its rows in one short transaction.
        std::vector<std::unique_ptr<FileContent::Writer>> contents;
        QSet<QString> refused;
        qint64 offset = 0; // bytes of the book's files before this one
        for (const Prepared &file : files) {
            if (m_progress)
                m_progress->setCurrent(file.name);
            contents.push_back(std::make_unique<FileContent::Writer>(m_connection));
            const Result<void> done = writeContent(*contents.back(), file, m_bytesBase + offset);
            offset += file.size;
            if (done.cancelled())
                throw Cancelled{}; // the whole book is undone
            if (!done) {
                m_report.refused.append({file.path, done.error()});
                refused.insert(file.path);
                fileDone(file.size);
            }
        }
        if (refused.size() == files.size())
            return; // nothing of it went in: no empty book

        BookTransaction transaction(m_connection);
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
            if (refused.contains(file.path))
                continue;
            m_connection.ExecSQL(
                QStringLiteral("insert into htfujian(htxxID, filename, leixing, pic, fujian) "
                               "values(?, ?, ?, ?, ?)"),
                {book, file.name, AttachmentStore::typeOf(file.name), file.preview,
                 contents.at(size_t(i))->value()});
            const qint64 id = m_connection.lastInsertRowId();
            contents.at(size_t(i))->attach(id);
            FileHashes::record(m_connection, id, file.sha256);
            ++stored;
        }
        transaction.commit();
        for (const Prepared &file : files)
            if (!refused.contains(file.path))
                fileDone(file.size);
        ++m_report.booksAdded;
        m_report.filesStored += stored;
        if (m_options.bookAdded)
            m_options.bookAdded(book);
    }

    // One file's content, shown by no row yet: a file that cannot be read leaves the others of its book.
    Result<void> writeContent(FileContent::Writer &content, const Prepared &file, qint64 base)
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
        Result<void> written = content.write(source, size, [this, base](qint64 done) {
            if (m_progress)
                m_progress->bytesDone = base + done;
            return !stop();
        });
        if (!written && m_progress)
            m_progress->bytesDone = base;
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
