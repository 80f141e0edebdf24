/*
 * Extracts covers and details in a long-lived child process. The parent opens the file and hands a
 * request (magic, request kind, file kind) together with the descriptor to ChildServer. The child,
 * run by runInspectChild, sets its limits and serves each request through inspectHere. It answers
 * with a frame holding magic and a success flag, then either the cover and four metadata strings
 * or an error. inspect lets one caller through at a time and keeps the last 16 successful answers,
 * keyed by path, size and modification time. The same child loop also answers text requests
 * through serveText.
 */
#include "ebooks/EbookInspect.h"
#include "ebooks/ChildRequest.h"
#include "ebooks/ChildSandbox.h"
#include "ebooks/ChildServer.h"
#include "ebooks/DjvuFile.h"
#include "ebooks/EbookFormat.h"
#include "ebooks/EbookText.h"
#include "ebooks/EpubPackage.h"
#include "ebooks/Fb2File.h"
#include "ebooks/MobiFile.h"
#include "ebooks/PdfFile.h"
#include "platform/IconFile.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZENDOK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZENDOK_SANITIZED 1
#endif
#endif

namespace ebooks {
namespace {

constexpr const char *ChildArgument = "--render-cover";
constexpr quint32 Magic = 0x5a44434f; // "ZDCO"

QMutex programMutex;
QString inspectProgram;

// Reads the shared program name under programMutex, through childProgram.
QString program() { return childProgram(); }

// The kernel ends the child when it asks for more memory than this.
void limitMemory()
{
#ifndef ZENDOK_SANITIZED // the sanitizers reserve terabytes of address space up front
    // Soft and hard limits alike, so the child cannot raise the soft one back; an allocation that
    // would pass the cap fails.
    const rlimit memory{rlim_t(InspectMemoryBytes), rlim_t(InspectMemoryBytes)};
    setrlimit(RLIMIT_AS, &memory);
#endif
}

// ... and when one file takes more processor time than this. The child serves many files, so the
// limit is counted from the start of each: the soft limit moves on, the kernel's signal ends it.
void limitProcessorFromNow()
{
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    rlimit processor{};
    getrlimit(RLIMIT_CPU, &processor);
    // E.g. with 12 s already used the soft limit becomes 12 + 1 + 30 = 43 s, the extra second
    // covering the sub-second parts dropped from the used time. It is capped at the hard limit,
    // which setrlimit does not let a soft limit exceed.
    processor.rlim_cur = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1 + InspectProcessorSeconds);
    if (processor.rlim_max != RLIM_INFINITY && processor.rlim_cur > processor.rlim_max)
        processor.rlim_cur = processor.rlim_max;
    setrlimit(RLIMIT_CPU, &processor);
}

// The one child that looks inside files for their covers, for the whole program.
ChildServer &children()
{
    // A function-local static: built on first use, with its initialisation guarded by the
    // language.
    static ChildServer server(childArguments());
    return server;
}

Result<Inspection> inspectEpub(std::unique_ptr<QIODevice> device)
{
    Result<EpubPackage> package = EpubPackage::openDevice(std::move(device));
    if (!package)
        return Failure(package.error());
    Inspection inspection;
    inspection.metadata = package->metadata();
    // A cover that cannot be read leaves a null image, and the metadata is still returned.
    if (Result<QImage> image = package->cover())
        inspection.cover = std::move(*image);
    return inspection;
}

} // namespace

QString childProgram()
{
    QMutexLocker locker(&programMutex);
    // Empty means unset, so the running executable itself is started as the child.
    return inspectProgram.isEmpty() ? QCoreApplication::applicationFilePath() : inspectProgram;
}

QStringList childArguments() { return {QString::fromLatin1(ChildArgument)}; }

Result<Inspection> inspectHere(std::unique_ptr<QIODevice> device, Kind kind)
{
    // A device that arrives already open, such as the QFile from serveInspection, is used as it
    // is.
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly))
        return Failure(QStringLiteral("无法读取文件（%1）").arg(device->errorString()));
    switch (kind) {
    case Kind::Pdf:
        return pdf::inspect(*device);
    case Kind::Epub:
        return inspectEpub(std::move(device));
    case Kind::Mobi:
        // MOBI is read whole into memory, so its size is bounded first.
        if (device->size() > mobi::MaxMobiBytes)
            return Failure(QStringLiteral("MOBI 文件太大"));
        return mobi::inspectBytes(device->readAll());
    case Kind::Djvu:
        return djvu::inspect(*device);
    case Kind::Fb2:
        return fb2::inspect(*device);
    default:
        return Failure(QStringLiteral("这种文件没有封面"));
    }
}

QByteArray coverPreview(const QImage &cover)
{
    if (cover.isNull())
        return {};
    // KeepAspectRatio fits the box without cropping: e.g. a 400x800 cover becomes 25x50.
    return IconFile::write(
        cover.scaled(CoverWidth, CoverHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QByteArray coverPreviewOf(const QString &path)
{
    const Result<Inspection> inspection = inspect(path);
    return inspection ? coverPreview(inspection->cover) : QByteArray();
}

void setInspectProgram(const QString &program)
{
    QMutexLocker locker(&programMutex);
    inspectProgram = program;
}

// Only a single argument that is exactly the child flag makes this run the child.
bool isInspectChild(int argc, char **argv) { return argc == 2 && std::strcmp(argv[1], ChildArgument) == 0; }

namespace {

bool serveInspection(int out, int fd, Kind kind)
{
    auto file = std::make_unique<QFile>();
    // Rewound so the file is read from its start whatever position it arrived at.
    lseek(fd, 0, SEEK_SET);
    // AutoCloseHandle only takes effect once the open succeeds, so on failure the descriptor is
    // closed here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        close(fd);
    const Result<Inspection> result =
        file->isOpen() ? inspectHere(std::move(file), kind) : Failure(QStringLiteral("无法读取文件"));
    QByteArray answer;
    QDataStream stream(&answer, QIODevice::WriteOnly);
    // Layout mirrored by inspectInChild: magic, ok flag, then the cover and title, author,
    // publisher and summary, or else the error string.
    stream << Magic << result.ok();
    if (result)
        stream << result->cover << result->metadata.title << result->metadata.author
               << result->metadata.publisher << result->metadata.summary;
    else
        stream << result.error();
    return writeFrame(out, answer);
}

} // namespace

int runInspectChild(int argc, char **argv)
{
    closeInheritedDescriptors();
    // Set before the application object exists, so Qt's own start-up allocations count against the
    // cap.
    limitMemory();
    QCoreApplication application(argc, argv); // picture format plugins are found through it
    if (!confineChild())
        return 1; // the parent finds no answer: no cover, and the text is reported unread
    // One file per request until the parent closes our input (it went, or replaces us).
    QByteArray request;
    int fd = -1;
    while (readFrame(STDIN_FILENO, &request, &fd)) {
        // Moved on for each request, so every file gets its own processor seconds.
        limitProcessorFromNow();
        QDataStream stream(request);
        quint32 magic = 0;
        quint8 kind = 0;
        quint8 fileKind = 0;
        stream >> magic >> kind >> fileKind;
        // A malformed request ends the child instead of being guessed at; a fileKind above Fb2
        // names no Kind.
        if (magic != ChildRequestMagic || stream.status() != QDataStream::Ok || fd < 0 ||
            fileKind > quint8(Kind::Fb2))
            return 1;
        qint64 maxChars = 0; // a text request's limit
        bool answered = false;
        switch (ChildRequest(kind)) {
        case ChildRequest::Inspect:
            answered = serveInspection(STDOUT_FILENO, fd, Kind(fileKind));
            break;
        case ChildRequest::Text:
            // The limit comes only with text requests and is clamped to 0..MaxTextChars, e.g. -5
            // becomes 0.
            stream >> maxChars;
            answered = stream.status() == QDataStream::Ok &&
                       serveText(STDOUT_FILENO, fd, Kind(fileKind),
                                 qsizetype(std::clamp<qint64>(maxChars, 0, MaxTextChars)));
            break;
        }
        // A failed write means the parent cannot be reached, so the child stops.
        if (!answered)
            return 1;
    }
    return 0;
}

void startInspecting() { children().start(program()); }

qint64 inspectChildProcessId() { return children().processId(); }

namespace {

// The last few looks inside, by file: attaching a file asks for its cover on the storing thread
// and for its details on the editor's behalf, and one child run answers both.
struct Remembered {
    QString path;
    qint64 size = 0;
    QDateTime modified;
    Inspection inspection;
};
QMutex rememberedMutex;
QList<Remembered> remembered;
constexpr qsizetype RememberedCount = 16;

// Path, size and modification time must all match, so a file rewritten in place is looked at
// again.
std::optional<Inspection> recall(const QFileInfo &file)
{
    QMutexLocker locker(&rememberedMutex);
    for (const Remembered &r : std::as_const(remembered))
        if (r.path == file.absoluteFilePath() && r.size == file.size() && r.modified == file.lastModified())
            return r.inspection;
    return std::nullopt;
}

void remember(const QFileInfo &file, const Inspection &inspection)
{
    QMutexLocker locker(&rememberedMutex);
    // Newest first; when a 17th entry arrives, the oldest drops off.
    remembered.prepend({file.absoluteFilePath(), file.size(), file.lastModified(), inspection});
    if (remembered.size() > RememberedCount)
        remembered.removeLast();
}

Result<Inspection> inspectInChild(const QString &path, Kind kind, int timeoutMs);

} // namespace

Result<Inspection> inspect(const QString &path, int timeoutMs)
{
    return inspect(path, readingKind(path), timeoutMs);
}

Result<Inspection> inspect(const QString &path, Kind kind, int timeoutMs)
{
    // Text and Other files are refused before any child is asked.
    if (!hasCover(kind))
        return Failure(QStringLiteral("这种文件没有封面"));
    const QFileInfo file(path);
    // One look at a time: a second caller asking for the same file gets the first one's answer.
    static QMutex oneAtATime;
    QMutexLocker locker(&oneAtATime);
    if (std::optional<Inspection> known = recall(file))
        return *known;
    Result<Inspection> result = inspectInChild(path, kind, timeoutMs);
    // Failures are not remembered, so the next call for that file asks the child again.
    if (result)
        remember(file, *result);
    return result;
}

namespace {

Result<Inspection> inspectInChild(const QString &path, Kind kind, int timeoutMs)
{
    // O_CLOEXEC keeps the descriptor out of any program started later; it travels to the child in
    // the exchange and is closed here once the answer is in.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure(
            QStringLiteral("无法读取文件（%1）").arg(QString::fromLocal8Bit(std::strerror(errno))));
    QByteArray request;
    {
        QDataStream stream(&request, QIODevice::WriteOnly);
        stream << ChildRequestMagic << quint8(ChildRequest::Inspect) << quint8(kind);
    }
    ChildServer::Exchange exchange;
    exchange.fd = fd;
    const ChildServer::Answer answer = children().ask(program(), request, timeoutMs, exchange);
    close(fd);
    using Status = ChildServer::Answer::Status;
    // Not starting and timing out get their own messages; any other non-Ok status, or a wrong
    // magic, reads as a damaged file.
    if (answer.status == Status::NotStarted)
        return Failure(QStringLiteral("无法读取封面（%1）").arg(answer.reason));
    if (answer.status == Status::TimedOut)
        return Failure(QStringLiteral("读取封面超时"));
    QDataStream stream(answer.bytes);
    quint32 magic = 0;
    bool ok = false;
    stream >> magic >> ok;
    if (answer.status != Status::Ok || magic != Magic)
        return Failure(QStringLiteral("无法读取封面：文件可能已损坏"));
    if (!ok) {
        QString error;
        stream >> error;
        return Failure(error);
    }
    Inspection inspection;
    stream >> inspection.cover >> inspection.metadata.title >> inspection.metadata.author >>
        inspection.metadata.publisher >> inspection.metadata.summary;
    // An answer cut short after a true flag is treated as a damaged file too.
    if (stream.status() != QDataStream::Ok)
        return Failure(QStringLiteral("无法读取封面：文件可能已损坏"));
    return inspection;
}

} // namespace

Result<QImage> cover(const QString &path)
{
    Result<Inspection> inspection = inspect(path);
    if (!inspection)
        return Failure(inspection.error());
    // A readable file with no cover succeeds in inspect but fails here.
    if (inspection->cover.isNull())
        return Failure(QStringLiteral("文件没有可显示的封面"));
    return inspection->cover;
}

Result<Metadata> metadata(const QString &path)
{
    Result<Inspection> inspection = inspect(path);
    if (!inspection)
        return Failure(inspection.error());
    return inspection->metadata;
}

} // namespace ebooks
