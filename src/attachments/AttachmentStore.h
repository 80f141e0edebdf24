#pragma once
#include "platform/BlobStream.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class FDConnection;
class QIODevice;

// Attachments of books: rows of htfujian holding the file name, its three-letter type, a preview
// (pic) and the content (fujian). Files whose type is exactly "jpg" are pictures: decoded, fitted
// inside the width and height set on the book page in their own proportions (never enlarged) and
// stored as a JPEG with a JPEG thumbnail fitted likewise inside a tenth of that box. Any other file is stored
// byte for byte with its file type's icon.
namespace AttachmentStore {

inline constexpr int PictureQuality = 90;
inline constexpr int ThumbnailQuality = 40;
// Largest file we take into the database: SQLite's limit for one value is 10^9 bytes. Other files
// are streamed in chunks, so memory does not grow with this size; pictures are decoded whole.
inline constexpr qint64 MaxFileBytes = 999'000'000;

QString fileNameOf(const QString &filePath); // the name after the last folder separator
QString typeOf(const QString &fileName);     // its last three characters (the whole name if shorter)
bool isPictureType(const QString &leixing);  // "jpg" exactly, blanks around it ignored

// The picture size from the width and height texts of the book page, or why they are refused.
Result<QSize> pictureSize(const QString &widthText, const QString &heightText);
QSize thumbnailSize(QSize pictureSize); // the thumbnail's box: each side divided by 10, rounded up

// The two JPEGs of the picture path, made from the bytes of a JPEG file.
struct Picture {
    QByteArray picture;   // fitted inside size, quality 90, for fujian
    QByteArray thumbnail; // the picture fitted inside thumbnailSize(size), quality 40, for pic
    QSize sourceSize;     // size written in the file
    QSize decodedSize;    // size the file was decoded at
    int decodeScale = 8;  // decodedSize is sourceSize * decodeScale / 8
};
Result<Picture> makePicture(const QByteArray &jpeg, QSize size);

// The icon of a file's type, asked by path; the handlers pass Shell::fileTypeIcon.
using IconProvider = std::function<QIcon(const QString &filePath)>;
// ICO bytes of a preview icon at the large icon size; the built-in icon when `icon` is null.
QByteArray iconPreview(const QImage &icon);

// A file about to be stored, made ready on the user-interface thread (the icon of a file's type
// may only be asked there) before the long part runs on a thread of its own.
struct PendingFile {
    QString filePath;
    QString fileName;
    QString leixing;
    qint64 bookId = 0;
    QSize pictureSize;  // pictures: the box they are fitted into
    QByteArray preview; // other files: the icon of their type
    bool isPicture() const { return isPictureType(leixing); }
};
Result<PendingFile> prepareFile(const QString &filePath, const QString &widthText, const QString &heightText,
                                qint64 bookId, const IconProvider &icons = {});

struct StoredFile {
    qint64 id = 0;       // Id of the new row
    int decodeScale = 0; // pictures: the scale the picture was decoded at, in eighths
};
// Stores a prepared file in a transaction of its own, safe on any thread: a picture is decoded and
// stored in one statement; any other file goes through FileContent::Writer (a large one in pieces,
// in short transactions), so memory stays at a few pieces. `progress` hears the bytes stored so far and may
// cancel (the result is then a cancel). A file that fails, is cancelled or changes size while it is read
// leaves nothing behind.
Result<StoredFile> storeFile(FDConnection &connection, const PendingFile &file,
                             const BlobStream::Progress &progress = {});

// Stores the file at `filePath` as a new attachment of book `bookId`: prepareFile and storeFile. `widthText`
// and `heightText` are the picture size texts (used on the picture path only). Without an icon provider the
// preview of other files is the built-in icon. Nothing is stored when it fails.
Result<StoredFile> LoadFileToDB(FDConnection &connection, const QString &filePath, const QString &widthText,
                                const QString &heightText, qint64 bookId, const IconProvider &icons = {},
                                const BlobStream::Progress &progress = {});

// What became of one file of a batch.
struct FileOutcome {
    QString filePath;
    Result<StoredFile> stored;
    QString fileName() const { return fileNameOf(filePath); }
};

// Several files for one book, in the given order. `progress`, when given, is called before each file
// with its index, the count and the path; returning false stops there, keeping the files already stored.
using Progress = std::function<bool(int index, int count, const QString &filePath)>;
// A file stored although the catalogue held the same content already: a warning, no refusal.
struct AlreadyStored {
    QString fileName;
    QString bookNumber; // of the book holding the other copy
    QString bookTitle;
};
struct BatchResult {
    QList<FileOutcome> files; // one per file attempted, in order
    bool cancelled = false;
    QList<AlreadyStored> alreadyStored; // among the other files (a picture is stored re-encoded)
    bool allStored() const;             // not cancelled and no file failed
    QList<FileOutcome> failures() const;
    QString failureReport() const; // one line per failed file: "name：reason"
};
// The batch in two halves: prepareFiles on the user-interface thread (icons are asked there), then
// storeFiles on any thread. `bytes` hears each file's bytes stored so far; false cancels that file,
// which leaves nothing behind and ends the batch.
QList<Result<PendingFile>> prepareFiles(const QStringList &filePaths, const QString &widthText,
                                        const QString &heightText, qint64 bookId,
                                        const IconProvider &icons = {});
BatchResult storeFiles(FDConnection &connection, const QStringList &filePaths,
                       const QList<Result<PendingFile>> &prepared, const Progress &progress = {},
                       const BlobStream::Progress &bytes = {});
// Both halves in one call, on this thread.
BatchResult LoadFilesToDB(FDConnection &connection, const QStringList &filePaths, const QString &widthText,
                          const QString &heightText, qint64 bookId, const IconProvider &icons = {},
                          const Progress &progress = {});

// One entry of the attachment strip: everything but the content.
struct Entry {
    qint64 id = 0;
    QString filename;
    QString leixing;
    QByteArray pic;
    qint64 size = 0; // bytes of the content
    bool isPicture() const { return isPictureType(leixing); }
};
// The attachments of a book in the order they were added.
QList<Entry> listAttachments(FDConnection &connection, qint64 bookId);

// One attachment with its content, for opening it.
struct Content {
    qint64 id = 0;
    QString filename;
    QString leixing;
    QByteArray fujian;
    bool isPicture() const { return isPictureType(leixing); }
};
std::optional<Content> readAttachment(FDConnection &connection, qint64 id);
// One attachment without its content; nothing when no row has that Id.
std::optional<Entry> findAttachment(FDConnection &connection, qint64 id);
// Writes the content of attachment `id` to `target` (open it unbuffered, so a full disk shows at
// the chunk that hit it) in chunks, and returns its size. Memory stays at one chunk.
Result<qint64> exportAttachment(FDConnection &connection, qint64 id, QIODevice &target,
                                const BlobStream::Progress &progress = {});

// Deletes one attachment; false when no row had that Id.
bool deleteAttachment(FDConnection &connection, qint64 id);

// The preview as a picture: a JPEG thumbnail for pictures, the icon otherwise; fails when the
// stored bytes cannot be read.
Result<QImage> previewImage(const Entry &entry);
// A stored picture at its own size, for the viewer; fails when it cannot be read.
Result<QImage> pictureImage(const QByteArray &fujian);

// A stored file name made safe to write into the scratch folder: no folder part, no "." or "..",
// no character Windows forbids, no device name; never empty.
QString scratchFileName(const QString &storedName);

} // namespace AttachmentStore
