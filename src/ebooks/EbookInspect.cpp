#include "ebooks/EbookInspect.h"
#include "attachments/IconFile.h"
#include "ebooks/ChildServer.h"
#include "ebooks/EpubPackage.h"
#include "ebooks/PdfFile.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <cstring>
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

QString program()
{
    QMutexLocker locker(&programMutex);
    return inspectProgram.isEmpty() ? QCoreApplication::applicationFilePath() : inspectProgram;
}

// The kernel ends the child when it asks for more memory than this.
void limitMemory()
{
#ifndef ZENDOK_SANITIZED // the sanitizers reserve terabytes of address space up front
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
    processor.rlim_cur = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1 + InspectProcessorSeconds);
    if (processor.rlim_max != RLIM_INFINITY && processor.rlim_cur > processor.rlim_max)
        processor.rlim_cur = processor.rlim_max;
    setrlimit(RLIMIT_CPU, &processor);
}

// The one child that looks inside files for the whole program.
ChildServer &children()
{
    static ChildServer server({QString::fromLatin1(ChildArgument)});
    return server;
}

Result<Inspection> inspectEpub(const QString &path)
{
    Result<EpubPackage> package = EpubPackage::open(path);
    if (!package)
        return Failure(package.error());
    Inspection inspection;
    inspection.metadata = package->metadata();
    if (Result<QImage> image = package->cover())
        inspection.cover = std::move(*image);
    return inspection;
}

} // namespace

Result<Inspection> inspectHere(const QString &path)
{
    switch (kindOf(path)) {
    case Kind::Pdf:
        return pdf::inspect(path);
    case Kind::Epub:
        return inspectEpub(path);
    default:
        return Failure(QStringLiteral("只有 PDF 和 EPUB 文件有封面"));
    }
}

QByteArray coverPreview(const QImage &cover)
{
    if (cover.isNull())
        return {};
    return IconFile::write(
        cover.scaled(CoverWidth, CoverHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QByteArray coverPreviewOf(const QString &path)
{
    if (kindOf(path) != Kind::Pdf && kindOf(path) != Kind::Epub)
        return {};
    const Result<Inspection> inspection = inspect(path);
    return inspection ? coverPreview(inspection->cover) : QByteArray();
}

void setInspectProgram(const QString &path)
{
    QMutexLocker locker(&programMutex);
    inspectProgram = path;
}

bool isInspectChild(int argc, char **argv) { return argc == 2 && std::strcmp(argv[1], ChildArgument) == 0; }

int runInspectChild(int argc, char **argv)
{
    limitMemory();
    QCoreApplication application(argc, argv); // picture format plugins are found through it
    // One file per request until the parent closes our input (it went, or replaces us).
    QByteArray request;
    while (readFrame(STDIN_FILENO, &request)) {
        limitProcessorFromNow();
        const Result<Inspection> result = inspectHere(QString::fromUtf8(request));
        QByteArray out;
        QDataStream stream(&out, QIODevice::WriteOnly);
        stream << Magic << result.ok();
        if (result)
            stream << result->cover << result->metadata.title << result->metadata.author
                   << result->metadata.publisher << result->metadata.summary;
        else
            stream << result.error();
        if (!writeFrame(STDOUT_FILENO, out))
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
    remembered.prepend({file.absoluteFilePath(), file.size(), file.lastModified(), inspection});
    if (remembered.size() > RememberedCount)
        remembered.removeLast();
}

Result<Inspection> inspectInChild(const QString &path, int timeoutMs);

} // namespace

Result<Inspection> inspect(const QString &path, int timeoutMs)
{
    if (kindOf(path) != Kind::Pdf && kindOf(path) != Kind::Epub)
        return Failure(QStringLiteral("只有 PDF 和 EPUB 文件有封面"));
    const QFileInfo file(path);
    // One look at a time: a second caller asking for the same file gets the first one's answer.
    static QMutex oneAtATime;
    QMutexLocker locker(&oneAtATime);
    if (std::optional<Inspection> known = recall(file))
        return *known;
    Result<Inspection> result = inspectInChild(path, timeoutMs);
    if (result)
        remember(file, *result);
    return result;
}

namespace {

Result<Inspection> inspectInChild(const QString &path, int timeoutMs)
{
    const ChildServer::Answer answer = children().ask(program(), path.toUtf8(), timeoutMs);
    using Status = ChildServer::Answer::Status;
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
