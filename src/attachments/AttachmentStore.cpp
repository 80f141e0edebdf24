#include "attachments/AttachmentStore.h"
#include "attachments/IconFile.h"
#include "attachments/JpegCodec.h"
#include "ebooks/EbookInspect.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <new>

namespace AttachmentStore {
namespace {

static_assert(JpegCodec::MaxPixels == 100'000'000, "the size message names the limit");

// One side of the picture size: a decimal whole number from 1 to the JPEG limit.
QString checkSide(const QString &text, const QString &what, int *value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("没有填写%1").arg(what);
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(trimmed).hasMatch())
        return QStringLiteral("%1“%2”不是整数").arg(what, trimmed);
    bool fits = false;
    const qlonglong n = trimmed.toLongLong(&fits);
    if (fits && n <= 0)
        return QStringLiteral("%1必须大于 0").arg(what);
    if (!fits || n > JpegCodec::MaxDimension)
        return QStringLiteral("%1不能超过 %2").arg(what).arg(JpegCodec::MaxDimension);
    *value = int(n);
    return {};
}

QString memoryFailure() { return QStringLiteral("图片太大，内存不足"); }

void readFile(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取文件（%1）").arg(file.errorString());
        return;
    }
    if (file.size() > MaxFileBytes) {
        *error = QStringLiteral("文件太大，超过 %1 MB，无法存入数据库").arg(MaxFileBytes / 1'000'000);
        return;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        *error = QStringLiteral("无法读取文件（%1）").arg(file.errorString());
}

QString writeFailure(const QString &reason) { return QStringLiteral("无法写入数据库（%1）").arg(reason); }

// One transaction per file, nested safely inside one the caller may hold: a savepoint. Undone
// when it is not committed.
class FileTransaction {
public:
    explicit FileTransaction(FDConnection &connection) : m_connection(connection)
    {
        connection.ExecSQL(QStringLiteral("SAVEPOINT attach_file"));
    }
    ~FileTransaction()
    {
        if (m_open)
            rollback();
    }
    void commit()
    {
        m_connection.ExecSQL(QStringLiteral("RELEASE attach_file"));
        m_open = false;
    }
    void rollback()
    {
        m_open = false;
        auto guard = m_connection.lock();
        try {
            m_connection.ExecSQL(QStringLiteral("ROLLBACK TO attach_file"));
            m_connection.ExecSQL(QStringLiteral("RELEASE attach_file"));
        } catch (const DataError &) {
            // Already undone: the whole transaction was rolled back from elsewhere.
        }
    }

private:
    FDConnection &m_connection;
    bool m_open = true;
};

// What the new row's content is at first: the stored bytes themselves, or room for a size in bytes
// (a zeroblob) that the file is streamed into afterwards.
enum class Initial { Bytes, RoomFor };

// The new row of a file and its Id.
qint64 insertRow(FDConnection &connection, const PendingFile &file, const QByteArray &preview, Initial kind,
                 const QVariant &content)
{
    auto guard = connection.lock(); // the new row's Id must be ours
    connection.ExecSQL(QStringLiteral("insert into htfujian(htxxID, filename, leixing, pic, fujian) "
                                      "values(?, ?, ?, ?, %1)")
                           .arg(kind == Initial::Bytes ? QLatin1String("?") : QLatin1String("zeroblob(?)")),
                       {file.bookId, file.fileName, file.leixing, preview, content});
    return connection.lastInsertRowId();
}

Result<StoredFile> storePicture(FDConnection &connection, const PendingFile &file)
{
    QByteArray bytes;
    QString error;
    readFile(file.filePath, &bytes, &error);
    if (!error.isEmpty())
        return Failure(error);
    const PictureResult picture = makePicture(bytes, file.pictureSize);
    if (!picture.ok())
        return Failure(picture.error);
    bytes.clear();
    return StoredFile{insertRow(connection, file, picture.thumbnail, Initial::Bytes, picture.picture),
                      picture.decodeScale};
}

Result<StoredFile> streamFile(FDConnection &connection, const PendingFile &file,
                              const BlobStream::Progress &progress)
{
    QFile source(file.filePath);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Failure(QStringLiteral("无法读取文件（%1）").arg(source.errorString()));
    const qint64 size = source.size();
    if (size > MaxFileBytes)
        return Failure(QStringLiteral("文件太大，超过 %1 MB，无法存入数据库").arg(MaxFileBytes / 1'000'000));

    // A PDF's or EPUB's cover, where one can be read, is its preview (read here, off the window's thread).
    const QByteArray cover = ebooks::coverPreviewOf(file.filePath);
    StoredFile stored;
    auto guard = connection.lock(); // no other statement between the savepoint and the row
    FileTransaction transaction(connection);
    stored.id = insertRow(connection, file, cover.isEmpty() ? file.preview : cover, Initial::RoomFor, size);
    guard.unlock(); // the chunks take it one at a time
    const Result<void> written =
        BlobStream::write(connection, {"htfujian", "fujian", stored.id}, source, size, progress);
    if (!written)
        return Failure(written.error());
    transaction.commit();
    return stored;
}

const QString invalidInFileNames = QStringLiteral("<>:\"/\\|?*");

bool isDeviceName(const QString &name)
{
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString base = name.section(u'.', 0, 0).trimmed();
    return device.match(base).hasMatch();
}

} // namespace

QString fileNameOf(const QString &filePath) { return QFileInfo(filePath).fileName(); }

QString typeOf(const QString &fileName) { return fileName.right(3); }

bool isPictureType(const QString &leixing) { return leixing.trimmed() == QLatin1String("jpg"); }

SizeCheck pictureSize(const QString &widthText, const QString &heightText)
{
    SizeCheck check;
    int w = 0;
    int h = 0;
    check.error = checkSide(widthText, QStringLiteral("宽度"), &w);
    if (check.error.isEmpty())
        check.error = checkSide(heightText, QStringLiteral("高度"), &h);
    if (check.error.isEmpty() && qint64(w) * h > JpegCodec::MaxPixels)
        check.error = QStringLiteral("图片尺寸 %1 x %2 太大，不能超过 1 亿像素").arg(w).arg(h);
    if (check.error.isEmpty())
        check.size = QSize(w, h);
    return check;
}

QSize thumbnailSize(QSize size) { return QSize((size.width() + 9) / 10, (size.height() + 9) / 10); }

PictureResult makePicture(const QByteArray &jpeg, QSize size)
{
    PictureResult result;
    if (size.isEmpty() || qint64(size.width()) * size.height() > JpegCodec::MaxPixels) {
        result.error = QStringLiteral("图片尺寸无效");
        return result;
    }
    try {
        JpegCodec::Decoded decoded = JpegCodec::decode(jpeg, size);
        result.sourceSize = decoded.sourceSize;
        if (!decoded.ok()) {
            result.error = decoded.error;
            return result;
        }
        result.decodedSize = decoded.image.size();
        result.decodeScale = decoded.scaleNum;
        // The whole picture over the whole target: the aspect ratio is not kept.
        const QImage full = decoded.image.size() == size
                                ? decoded.image
                                : decoded.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        decoded.image = QImage();
        if (full.isNull()) {
            result.error = memoryFailure();
            return result;
        }
        const QImage thumbnail =
            full.scaled(thumbnailSize(size), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (thumbnail.isNull()) {
            result.error = memoryFailure();
            return result;
        }
        JpegCodec::Encoded picture = JpegCodec::encode(full, PictureQuality);
        if (!picture.ok()) {
            result.error = picture.error;
            return result;
        }
        JpegCodec::Encoded small = JpegCodec::encode(thumbnail, ThumbnailQuality);
        if (!small.ok()) {
            result.error = small.error;
            return result;
        }
        result.picture = std::move(picture.bytes);
        result.thumbnail = std::move(small.bytes);
    } catch (const std::bad_alloc &) {
        result.picture.clear();
        result.thumbnail.clear();
        result.error = memoryFailure();
    }
    return result;
}

QByteArray iconPreview(const QImage &icon)
{
    const QImage image = icon.isNull() ? IconFile::fallbackIcon() : icon;
    if (image.size() == QSize(IconFile::LargeIconSize, IconFile::LargeIconSize))
        return IconFile::write(image);
    return IconFile::write(image.scaled(IconFile::LargeIconSize, IconFile::LargeIconSize, Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation));
}

Result<PendingFile> prepareFile(const QString &filePath, const QString &widthText, const QString &heightText,
                                qint64 bookId, const IconProvider &icons)
{
    PendingFile file;
    file.filePath = filePath;
    file.fileName = fileNameOf(filePath);
    file.leixing = typeOf(file.fileName);
    file.bookId = bookId;
    if (bookId < 1)
        return Failure(QStringLiteral("还没有选择图书"));
    if (file.isPicture()) {
        const SizeCheck size = pictureSize(widthText, heightText);
        if (!size.ok())
            return Failure(size.error);
        file.pictureSize = size.size;
    } else {
        file.preview = iconPreview(icons ? IconFile::iconImage(icons(filePath)) : IconFile::fallbackIcon());
    }
    return file;
}

Result<StoredFile> storeFile(FDConnection &connection, const PendingFile &file,
                             const BlobStream::Progress &progress)
{
    try {
        return file.isPicture() ? storePicture(connection, file) : streamFile(connection, file, progress);
    } catch (const DataError &e) {
        return Failure(writeFailure(e.message()));
    } catch (const std::bad_alloc &) {
        return Failure(memoryFailure());
    }
}

FileResult fileResult(const QString &filePath, const Result<StoredFile> &stored)
{
    FileResult result;
    result.filePath = filePath;
    result.fileName = fileNameOf(filePath);
    result.leixing = typeOf(result.fileName);
    if (stored) {
        result.id = stored->id;
        result.decodeScale = stored->decodeScale;
    } else {
        result.error = stored.error();
    }
    return result;
}

FileResult LoadFileToDB(FDConnection &connection, const QString &filePath, const QString &widthText,
                        const QString &heightText, qint64 bookId, const IconProvider &icons,
                        const BlobStream::Progress &progress)
{
    const Result<PendingFile> pending = prepareFile(filePath, widthText, heightText, bookId, icons);
    if (!pending)
        return fileResult(filePath, Failure(pending.error()));
    return fileResult(filePath, storeFile(connection, *pending, progress));
}

bool BatchResult::allStored() const { return !cancelled && failures().isEmpty(); }

QList<FileResult> BatchResult::failures() const
{
    QList<FileResult> failed;
    for (const FileResult &file : files)
        if (!file.ok())
            failed.append(file);
    return failed;
}

QString BatchResult::failureReport() const
{
    QStringList lines;
    for (const FileResult &file : files)
        if (!file.ok())
            lines.append(file.fileName + QStringLiteral("：") + file.error);
    return lines.join(u'\n');
}

BatchResult LoadFilesToDB(FDConnection &connection, const QStringList &filePaths, const QString &widthText,
                          const QString &heightText, qint64 bookId, const IconProvider &icons,
                          const Progress &progress)
{
    BatchResult batch;
    for (int i = 0; i < filePaths.size(); ++i) {
        if (progress && !progress(i, int(filePaths.size()), filePaths.at(i))) {
            batch.cancelled = true;
            break;
        }
        batch.files.append(LoadFileToDB(connection, filePaths.at(i), widthText, heightText, bookId, icons));
    }
    return batch;
}

QList<Entry> listAttachments(FDConnection &connection, qint64 bookId)
{
    FDQuery query(&connection);
    query.SQL.Add(QStringLiteral(
        "select Id, leixing, filename, pic, length(fujian) from htfujian where htxxID = ? order by Id"));
    query.Params = {bookId};
    query.Open();
    QList<Entry> entries;
    for (; !query.Eof(); query.Next()) {
        Entry entry;
        entry.id = query.Fields(0).AsInteger();
        entry.leixing = query.Fields(1).AsString();
        entry.filename = query.Fields(2).AsString();
        entry.pic = query.Fields(3).AsBytes();
        entry.size = query.Fields(4).AsInteger();
        entries.append(entry);
    }
    return entries;
}

std::optional<Entry> findAttachment(FDConnection &connection, qint64 id)
{
    FDQuery query(&connection);
    query.SQL.Add(
        QStringLiteral("select Id, leixing, filename, pic, length(fujian) from htfujian where Id = ?"));
    query.Params = {id};
    query.Open();
    if (query.Eof())
        return std::nullopt;
    Entry entry;
    entry.id = query.Fields(0).AsInteger();
    entry.leixing = query.Fields(1).AsString();
    entry.filename = query.Fields(2).AsString();
    entry.pic = query.Fields(3).AsBytes();
    entry.size = query.Fields(4).AsInteger();
    return entry;
}

Result<qint64> exportAttachment(FDConnection &connection, qint64 id, QIODevice &target,
                                const BlobStream::Progress &progress)
{
    try {
        return BlobStream::read(connection, {"htfujian", "fujian", id}, target, progress);
    } catch (const DataError &e) {
        return Failure(QStringLiteral("无法读取数据库（%1）").arg(e.message()));
    }
}

std::optional<Content> readAttachment(FDConnection &connection, qint64 id)
{
    FDQuery query(&connection);
    query.SQL.Add(QStringLiteral("select fujian, leixing, filename from htfujian where Id = ?"));
    query.Params = {id};
    query.Open();
    if (query.Eof())
        return std::nullopt;
    Content content;
    content.id = id;
    content.fujian = query.Fields(0).AsBytes();
    content.leixing = query.Fields(1).AsString();
    content.filename = query.Fields(2).AsString();
    return content;
}

bool deleteAttachment(FDConnection &connection, qint64 id)
{
    auto guard = connection.lock(); // changes() must count our statement
    connection.ExecSQL(QStringLiteral("delete from htfujian where Id = ?"), {id});
    return connection.ExecSQLScalar(QStringLiteral("select changes()")).toLongLong() > 0;
}

QImage previewImage(const Entry &entry, QString *error)
{
    if (entry.isPicture())
        return pictureImage(entry.pic, error);
    QImage icon = QImage::fromData(entry.pic, "ICO");
    if (icon.isNull() && error)
        *error = QStringLiteral("附件“%1”的图标无法读取").arg(entry.filename);
    return icon;
}

QImage pictureImage(const QByteArray &fujian, QString *error)
{
    JpegCodec::Decoded decoded = JpegCodec::decode(fujian);
    if (!decoded.ok() && error)
        *error = decoded.error;
    return decoded.image;
}

QString scratchFileName(const QString &storedName)
{
    // The part after the last separator of either kind, whichever system wrote the name.
    const qsizetype cut = std::max(storedName.lastIndexOf(u'/'), storedName.lastIndexOf(u'\\'));
    QString name = storedName.mid(cut + 1);
    for (QChar &c : name)
        if (c.unicode() < 0x20 || invalidInFileNames.contains(c))
            c = u'_';
    // Windows drops trailing dots and blanks, which would turn "..." into the folder itself.
    while (!name.isEmpty() && (name.endsWith(u'.') || name.endsWith(u' ')))
        name.chop(1);
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("附件");
    if (isDeviceName(name))
        name.prepend(u'_');
    // Well inside every file system's limit for one name: 255 UTF-16 units on Windows, 255 bytes
    // on Linux, where 120 Chinese characters already take 360.
    constexpr qsizetype maxLength = 120;
    constexpr qsizetype maxBytes = 240;
    if (name.size() > maxLength || name.toUtf8().size() > maxBytes) {
        const QString suffix = QFileInfo(name).suffix().left(16);
        QString base = name.left(suffix.isEmpty() ? maxLength : maxLength - suffix.size() - 1);
        const qsizetype suffixBytes = suffix.isEmpty() ? 0 : suffix.toUtf8().size() + 1;
        while (!base.isEmpty() &&
               (base.back().isHighSurrogate() || base.toUtf8().size() + suffixBytes > maxBytes))
            base.chop(1); // never half a character
        name = suffix.isEmpty() ? base : base + u'.' + suffix;
    }
    return name;
}

} // namespace AttachmentStore
