/*
 * Checks, converts and stores attachment files in htfujian, and reads, exports and deletes them
 * again. Storing has two stages. prepareFile names the file, checks the book, and either validates
 * the picture box or renders the type icon. Later, storeFile either re-encodes a picture into one
 * insert, or streams any other file through FileContent::Writer and then inserts its row under a
 * savepoint. storeFiles walks a batch built by prepareFiles, pairing entries by index, and
 * scratchFileName turns a stored name into one that can be written to disk.
 */
#include "attachments/AttachmentStore.h"
#include "attachments/FileHashes.h"
#include "attachments/JpegCodec.h"
#include "ebooks/EbookInspect.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/FileContent.h"
#include "platform/IconFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <new>

namespace AttachmentStore {
namespace {

// pictureSize's message states the pixel limit as a fixed figure, so the build stops if
// JpegCodec's limit changes.
static_assert(JpegCodec::MaxPixels == 100'000'000, "the size message names the limit");

// One side of the picture size: a decimal whole number from 1 to the JPEG limit.
QString checkSide(const QString &text, const QString &what, int *value)
{
    // Surrounding blanks are ignored, so " 800 " is accepted as 800.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("没有填写%1").arg(what);
    // A sign is allowed here, so "-3" is refused as not above 0 rather than as not an integer.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(trimmed).hasMatch())
        return QStringLiteral("%1“%2”不是整数").arg(what, trimmed);
    // toLongLong sets fits to false only when the digits overflow qlonglong, so
    // "99999999999999999999" is reported as too large, and "00012" reads as 12.
    bool fits = false;
    const qlonglong n = trimmed.toLongLong(&fits);
    if (fits && n <= 0)
        return QStringLiteral("%1必须大于 0").arg(what);
    if (!fits || n > JpegCodec::MaxDimension)
        return QStringLiteral("%1不能超过 %2").arg(what).arg(JpegCodec::MaxDimension);
    *value = int(n);
    // An empty string means accepted; pictureSize treats any non-empty text as the refusal to
    // return.
    return {};
}

// Shared by makePicture and storeFile, so every allocation failure reads the same way.
QString memoryFailure() { return QStringLiteral("图片太大，内存不足"); }

Result<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure(QStringLiteral("无法读取文件（%1）").arg(file.errorString()));
    // The size is checked before readAll, so an oversized file is refused without being read; the
    // message shows 999 MB.
    if (file.size() > MaxFileBytes)
        return Failure(QStringLiteral("文件太大，超过 %1 MB，无法存入数据库").arg(MaxFileBytes / 1'000'000));
    QByteArray bytes = file.readAll();
    // readAll returns only the bytes it got, so the device error is checked separately.
    if (file.error() != QFileDevice::NoError)
        return Failure(QStringLiteral("无法读取文件（%1）").arg(file.errorString()));
    return bytes;
}

QString writeFailure(const QString &reason) { return QStringLiteral("无法写入数据库（%1）").arg(reason); }

// One transaction per file, nested safely inside one the caller may hold: a savepoint. Undone
// when it is not committed.
class FileTransaction {
public:
    // The savepoint starts at once; if ExecSQL throws, the object was never built and its
    // destructor does not run.
    explicit FileTransaction(FDConnection &connection) : m_connection(connection)
    {
        connection.ExecSQL(QStringLiteral("SAVEPOINT attach_file"));
    }
    // Reached with m_open still true when an exception leaves the scope before commit, so the
    // insert is undone.
    ~FileTransaction()
    {
        if (m_open)
            rollback();
    }
    void commit()
    {
        // If RELEASE throws, m_open stays true and the destructor rolls back.
        m_connection.ExecSQL(QStringLiteral("RELEASE attach_file"));
        m_open = false;
    }
    void rollback()
    {
        // Cleared first, so a throw below is not retried by the destructor.
        m_open = false;
        // The lock keeps other statements from running between ROLLBACK TO and RELEASE; ROLLBACK
        // TO leaves the savepoint open, hence the RELEASE.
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
    // True from the SAVEPOINT until commit or rollback.
    bool m_open = true;
};

// The new row of a file and its Id; `content` is the value of fujian (null for a file in pieces).
qint64 insertRow(FDConnection &connection, const PendingFile &file, const QByteArray &preview,
                 const QVariant &content)
{
    auto guard = connection.lock(); // the new row's Id must be ours
    // Values bind in column order; content is null for a file whose bytes are kept in pieces.
    connection.ExecSQL(QStringLiteral("insert into htfujian(htxxID, filename, leixing, pic, fujian) "
                                      "values(?, ?, ?, ?, ?)"),
                       {file.bookId, file.fileName, file.leixing, preview, content});
    return connection.lastInsertRowId();
}

// The picture path holds the whole file in memory, then the decoded image.
Result<StoredFile> storePicture(FDConnection &connection, const PendingFile &file)
{
    Result<QByteArray> bytes = readFile(file.filePath);
    if (!bytes)
        return bytes.failure();
    const Result<Picture> picture = makePicture(*bytes, file.pictureSize);
    if (!picture)
        return picture.failure();
    // The raw file bytes are released before the insert; only the two encoded JPEGs remain.
    bytes->clear();
    // The thumbnail goes into pic and the fitted picture into fujian.
    return StoredFile{insertRow(connection, file, picture->thumbnail, picture->picture),
                      picture->decodeScale};
}

Result<StoredFile> streamFile(FDConnection &connection, const PendingFile &file,
                              const BlobStream::Progress &progress)
{
    QFile source(file.filePath);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Failure(QStringLiteral("无法读取文件（%1）").arg(source.errorString()));
    // The size is read once and both checked against the limit and handed to the writer.
    const qint64 size = source.size();
    if (size > MaxFileBytes)
        return Failure(QStringLiteral("文件太大，超过 %1 MB，无法存入数据库").arg(MaxFileBytes / 1'000'000));

    // An e-book's cover, where one can be read, is its preview (read here, off the window's thread).
    const QByteArray cover = ebooks::coverPreviewOf(file.filePath);
    // The content first, in short transactions; then the row that shows it, in one of its own.
    FileContent::Writer content(connection);
    // Any write failure, a cancel included, returns before a row exists.
    if (const Result<void> written = content.write(source, size, progress); !written)
        return written.failure(); // a cancel stays a cancel
    // decodeScale stays 0 on this path.
    StoredFile stored;
    auto guard = connection.lock(); // no other statement between the savepoint and the row
    FileTransaction transaction(connection);
    // An e-book cover, when coverPreviewOf returned bytes, wins over the type icon prepared
    // earlier.
    stored.id = insertRow(connection, file, cover.isEmpty() ? file.preview : cover, content.value());
    content.attach(stored.id);
    transaction.commit();
    return stored;
}

const QString invalidInFileNames = QStringLiteral("<>:\"/\\|?*");

// Only the part before the first dot counts, trimmed, so "con.txt", " NUL .log" and "COM1.tar.gz"
// match and "console" does not.
bool isDeviceName(const QString &name)
{
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString base = name.section(u'.', 0, 0).trimmed();
    return device.match(base).hasMatch();
}

} // namespace

QString fileNameOf(const QString &filePath) { return QFileInfo(filePath).fileName(); }

// For example, "a.pdf" gives "pdf" and "ab" gives "ab".
QString typeOf(const QString &fileName) { return fileName.right(3); }

// The comparison is case-sensitive: "jpg" with blanks counts, "JPG" does not.
bool isPictureType(const QString &leixing) { return leixing.trimmed() == QLatin1String("jpg"); }

Result<QSize> pictureSize(const QString &widthText, const QString &heightText)
{
    int w = 0;
    int h = 0;
    // Width is checked first, so its refusal is the one reported when both are wrong.
    if (const QString refused = checkSide(widthText, QStringLiteral("宽度"), &w); !refused.isEmpty())
        return Failure(refused);
    if (const QString refused = checkSide(heightText, QStringLiteral("高度"), &h); !refused.isEmpty())
        return Failure(refused);
    // The product is computed in 64 bits, so a large pair such as 20000 x 20000 is compared
    // without overflow.
    if (qint64(w) * h > JpegCodec::MaxPixels)
        return Failure(QStringLiteral("图片尺寸 %1 x %2 太大，不能超过 1 亿像素").arg(w).arg(h));
    return QSize(w, h);
}

// Rounds up, so 1000 x 750 gives 100 x 75 and 95 x 1 gives 10 x 1; a positive side never becomes
// 0.
QSize thumbnailSize(QSize size) { return QSize((size.width() + 9) / 10, (size.height() + 9) / 10); }

Result<Picture> makePicture(const QByteArray &jpeg, QSize size)
{
    // Checked again because callers may pass any QSize; isEmpty is true when either side is 0 or
    // less.
    if (size.isEmpty() || qint64(size.width()) * size.height() > JpegCodec::MaxPixels)
        return Failure(QStringLiteral("图片尺寸无效"));
    try {
        Result<JpegCodec::Decoded> decoded = JpegCodec::decodeToFit(jpeg, size);
        if (!decoded)
            return decoded.failure();
        Picture result;
        result.sourceSize = decoded->sourceSize;
        result.decodedSize = decoded->image.size();
        result.decodeScale = decoded->scaleNum;
        // Inside the width and height set on the page, in the picture's own proportions; a
        // smaller picture keeps its size, and so does a smaller thumbnail.
        const QSize fitted = JpegCodec::fitInside(decoded->sourceSize, size);
        // The decoded image is reused when already the fitted size; fitted already holds the
        // proportions, hence IgnoreAspectRatio.
        const QImage full =
            decoded->image.size() == fitted
                ? decoded->image
                : decoded->image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Drops the decoder's reference; when full was scaled, this frees the decoded pixels
        // before encoding.
        decoded->image = QImage();
        if (full.isNull())
            return Failure(memoryFailure());
        // The thumbnail is fitted inside both the picture and the tenth-size box. For example, a
        // 1000 x 1000 box and an 800 x 600 picture give a 100 x 75 thumbnail.
        const QSize thumbnailFitted = JpegCodec::fitInside(fitted, thumbnailSize(size));
        const QImage thumbnail =
            full.size() == thumbnailFitted
                ? full
                : full.scaled(thumbnailFitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (thumbnail.isNull())
            return Failure(memoryFailure());
        Result<QByteArray> picture = JpegCodec::encode(full, PictureQuality);
        if (!picture)
            return picture.failure();
        Result<QByteArray> thumbnailJpeg = JpegCodec::encode(thumbnail, ThumbnailQuality);
        if (!thumbnailJpeg)
            return thumbnailJpeg.failure();
        result.picture = std::move(*picture);
        result.thumbnail = std::move(*thumbnailJpeg);
        return result;
    } catch (const std::bad_alloc &) {
        return Failure(memoryFailure());
    }
}

QByteArray iconPreview(const QImage &icon)
{
    const QImage image = icon.isNull() ? IconFile::fallbackIcon() : icon;
    // An icon already square at the large size is written unscaled; others are scaled keeping
    // their proportions.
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
    // The book is checked before the sizes, so a missing book is reported first; other files never
    // read the size texts.
    if (bookId < 1)
        return Failure(QStringLiteral("还没有选择图书"));
    if (file.isPicture()) {
        const Result<QSize> size = pictureSize(widthText, heightText);
        if (!size)
            return size.failure();
        file.pictureSize = *size;
    } else {
        // The provider is called on this thread, and the built-in icon is used when none was
        // given.
        file.preview = iconPreview(icons ? IconFile::iconImage(icons(filePath)) : IconFile::fallbackIcon());
    }
    return file;
}

Result<StoredFile> storeFile(FDConnection &connection, const PendingFile &file,
                             const BlobStream::Progress &progress)
{
    // Only DataError and bad_alloc become failures here; a cancel from either path passes through
    // unchanged.
    try {
        return file.isPicture() ? storePicture(connection, file) : streamFile(connection, file, progress);
    } catch (const DataError &e) {
        return Failure(writeFailure(e.message()));
    } catch (const std::bad_alloc &) {
        return Failure(memoryFailure());
    }
}

Result<StoredFile> LoadFileToDB(FDConnection &connection, const QString &filePath, const QString &widthText,
                                const QString &heightText, qint64 bookId, const IconProvider &icons,
                                const BlobStream::Progress &progress)
{
    const Result<PendingFile> pending = prepareFile(filePath, widthText, heightText, bookId, icons);
    if (!pending)
        return pending.failure();
    return storeFile(connection, *pending, progress);
}

// True for an empty batch that was not cancelled.
bool BatchResult::allStored() const { return !cancelled && failures().isEmpty(); }

QList<FileOutcome> BatchResult::failures() const
{
    QList<FileOutcome> failed;
    for (const FileOutcome &file : files)
        if (!file.stored)
            failed.append(file);
    return failed;
}

QString BatchResult::failureReport() const
{
    QStringList lines;
    for (const FileOutcome &file : files)
        if (!file.stored)
            lines.append(file.fileName() + QStringLiteral("：") + file.stored.error());
    // For example, "a.pdf：无法读取文件（…）", one line per failed file in batch order.
    return lines.join(u'\n');
}

QList<Result<PendingFile>> prepareFiles(const QStringList &filePaths, const QString &widthText,
                                        const QString &heightText, qint64 bookId, const IconProvider &icons)
{
    QList<Result<PendingFile>> prepared;
    // One entry per path at the same index, failed ones included, which storeFiles relies on when
    // pairing prepared.at(i) with filePaths.at(i).
    for (const QString &path : filePaths)
        prepared.append(prepareFile(path, widthText, heightText, bookId, icons));
    return prepared;
}

BatchResult storeFiles(FDConnection &connection, const QStringList &filePaths,
                       const QList<Result<PendingFile>> &prepared, const Progress &progress,
                       const BlobStream::Progress &bytes)
{
    BatchResult batch;
    const int count = int(filePaths.size());
    for (int i = 0; i < count; ++i) {
        const QString &path = filePaths.at(i);
        // Called before the preparation result is looked at, so a file that failed preparation is
        // still announced.
        if (progress && !progress(i, count, path)) {
            batch.cancelled = true; // before this file: the files before it stay
            break;
        }
        const Result<PendingFile> &pending = prepared.at(i);
        // A preparation failure is recorded and the batch goes on.
        if (!pending) {
            batch.files.append({path, pending.failure()});
            continue;
        }
        if (!pending->isPicture()) { // a picture is stored re-encoded, never as it is
            const auto copy = FileHashes::storedCopyOf(connection, path);
            // When the lookup fails or finds no copy, no warning is added; either way the file is
            // stored next.
            if (copy && copy->has_value())
                batch.alreadyStored.append({pending->fileName, (*copy)->bookNumber, (*copy)->bookTitle});
        }
        const Result<StoredFile> stored = storeFile(connection, *pending, bytes);
        // Only a cancel ends the batch; any other failure is recorded and the next file follows.
        if (stored.cancelled()) {
            batch.cancelled = true; // this file is undone: counted with those not handled
            break;
        }
        batch.files.append({path, stored});
    }
    return batch;
}

BatchResult LoadFilesToDB(FDConnection &connection, const QStringList &filePaths, const QString &widthText,
                          const QString &heightText, qint64 bookId, const IconProvider &icons,
                          const Progress &progress)
{
    // No byte callback is passed, so a cancel can only come between files, through progress.
    return storeFiles(connection, filePaths, prepareFiles(filePaths, widthText, heightText, bookId, icons),
                      progress);
}

QList<Entry> listAttachments(FDConnection &connection, qint64 bookId)
{
    FDQuery query(&connection);
    // The size comes from FileContent::sizeSql, so pieced content is measured without loading
    // fujian.
    query.SQL.Add(
        QStringLiteral("select Id, leixing, filename, pic, %1 from htfujian where htxxID = ? order by Id")
            .arg(FileContent::sizeSql(connection)));
    query.Params = {bookId};
    query.Open();
    QList<Entry> entries;
    // Ordered by Id, so rows come back in the order they were inserted.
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
    query.SQL.Add(QStringLiteral("select Id, leixing, filename, pic, %1 from htfujian where Id = ?")
                      .arg(FileContent::sizeSql(connection)));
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
        // DataError is wrapped in a message; other failures from FileContent::read return as they
        // are.
        return FileContent::read(connection, id, target, progress);
    } catch (const DataError &e) {
        return Failure(QStringLiteral("无法读取数据库（%1）").arg(e.message()));
    }
}

std::optional<Content> readAttachment(FDConnection &connection, qint64 id)
{
    FDQuery query(&connection);
    // Unlike exportAttachment, this loads the whole content into memory at once.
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
    // changes() counts rows of the connection's last statement, which the lock keeps as this
    // delete; 0 when the Id was absent.
    return connection.ExecSQLScalar(QStringLiteral("select changes()")).toLongLong() > 0;
}

Result<QImage> previewImage(const Entry &entry)
{
    // pic holds a JPEG thumbnail for pictures and ICO bytes for other files.
    if (entry.isPicture())
        return pictureImage(entry.pic);
    QImage icon = QImage::fromData(entry.pic, "ICO");
    if (icon.isNull())
        return Failure(QStringLiteral("附件“%1”的图标无法读取").arg(entry.filename));
    return icon;
}

Result<QImage> pictureImage(const QByteArray &fujian)
{
    Result<JpegCodec::Decoded> decoded = JpegCodec::decode(fujian);
    if (!decoded)
        return decoded.failure();
    return std::move(decoded->image);
}

QString scratchFileName(const QString &storedName)
{
    // The part after the last separator of either kind, whichever system wrote the name.
    const qsizetype cut = std::max(storedName.lastIndexOf(u'/'), storedName.lastIndexOf(u'\\'));
    // With no separator, cut is -1 and the whole name is kept; "C:\docs\a.txt" becomes "a.txt".
    QString name = storedName.mid(cut + 1);
    for (QChar &c : name)
        if (c.unicode() < 0x20 || invalidInFileNames.contains(c))
            c = u'_';
    // Windows drops trailing dots and blanks, which would turn "..." into the folder itself.
    while (!name.isEmpty() && (name.endsWith(u'.') || name.endsWith(u' ')))
        name.chop(1);
    name = name.trimmed();
    // Names made only of dots or blanks, such as "...", end up empty and take this default.
    if (name.isEmpty())
        name = QStringLiteral("附件");
    // "nul.txt" becomes "_nul.txt".
    if (isDeviceName(name))
        name.prepend(u'_');
    // Well inside every file system's limit for one name: 255 UTF-16 units on Windows, 255 bytes
    // on Linux, where 120 Chinese characters already take 360.
    constexpr qsizetype maxLength = 120;
    constexpr qsizetype maxBytes = 240;
    // For example, 130 Chinese characters plus ".pdf": base is cut to 116 characters, 348 bytes,
    // then chopped to 78 characters, giving 234 + 4 = 238 bytes.
    if (name.size() > maxLength || name.toUtf8().size() > maxBytes) {
        // suffix() is the text after the last dot, capped at 16 characters.
        const QString suffix = QFileInfo(name).suffix().left(16);
        QString base = name.left(suffix.isEmpty() ? maxLength : maxLength - suffix.size() - 1);
        const qsizetype suffixBytes = suffix.isEmpty() ? 0 : suffix.toUtf8().size() + 1;
        // left() can end on the first half of a surrogate pair, which is chopped here.
        while (!base.isEmpty() &&
               (base.back().isHighSurrogate() || base.toUtf8().size() + suffixBytes > maxBytes))
            base.chop(1); // never half a character
        name = suffix.isEmpty() ? base : base + u'.' + suffix;
    }
    return name;
}

} // namespace AttachmentStore
