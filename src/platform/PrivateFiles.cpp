#include "platform/DataError.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PrivateFiles {
namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString writeFailure(const QString &to, const QString &reason)
{
    return QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(to), reason);
}
QString readFailure(const QString &from, const QString &reason)
{
    return QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(from), reason);
}
const QString noRoom = QStringLiteral("磁盘空间不足或文件大小受限");

// What the kernel copies at a time (small enough for the disk to start writing early), and the
// size of the buffer where it cannot.
constexpr qint64 kernelStep = 4 << 20;
constexpr qint64 bufferSize = 1 << 20;

#ifdef Q_OS_LINUX
// The reason of a failed write as the user reads it.
QString writeReason(int error)
{
    if (error == ENOSPC || error == EFBIG || error == EDQUOT)
        return noRoom + QStringLiteral("（%1）").arg(qt_error_string(error));
    return qt_error_string(error);
}

// Copies the bytes between the two open files from offset 0 to the end of `from`. The kernel
// copies them itself where it can (copy_file_range: no page passes through this process, and a
// file system with shared extents only links them). Where it cannot (other file systems, an old
// kernel) or when it fails, one buffer carries the rest from where it stopped, and a failure of
// its own reads or writes says which file and why. Explicit offsets leave both handles'
// positions alone, so the QFile objects stay consistent.
void copyBytes(QFile &source, QSaveFile &target, const QString &from, const QString &to)
{
    const int in = source.handle();
    const int out = target.handle();
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    off_t inOffset = 0;
    off_t outOffset = 0;
    for (;;) {
        const off_t start = outOffset;
        const ssize_t copied = ::copy_file_range(in, &inOffset, out, &outOffset, size_t(kernelStep), 0);
        if (copied > 0) {
            // Starts writing the new pages to disk now, so the flush in commit() waits only for
            // the last of them. Only a head start: a failure here shows in that flush.
            ::sync_file_range(out, start, copied, SYNC_FILE_RANGE_WRITE);
            continue;
        }
        if (copied == 0)
            return; // the end of the source
        if (errno != EINTR)
            break; // a failure moves neither offset
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(bufferSize));
    for (;;) {
        const ssize_t read = ::pread(in, buffer.get(), size_t(bufferSize), inOffset);
        if (read < 0) {
            if (errno == EINTR)
                continue;
            throw DataError(readFailure(from, qt_error_string(errno)));
        }
        if (read == 0)
            return;
        inOffset += read;
        for (ssize_t done = 0; done < read;) {
            const ssize_t written = ::pwrite(out, buffer.get() + done, size_t(read - done), outOffset);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                throw DataError(writeFailure(to, writeReason(errno)));
            if (written == 0)
                throw DataError(writeFailure(to, noRoom));
            done += written;
            outOffset += written;
        }
        ::sync_file_range(out, outOffset - read, read, SYNC_FILE_RANGE_WRITE); // as above
    }
}
#else
// Copies the bytes between the two open files through one reused buffer.
void copyBytes(QFile &source, QSaveFile &target, const QString &from, const QString &to)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(bufferSize));
    for (;;) {
        const qint64 read = source.read(buffer.get(), bufferSize);
        if (read < 0)
            throw DataError(readFailure(from, source.errorString()));
        if (read == 0)
            return;
        if (target.write(buffer.get(), read) != read)
            throw DataError(
                writeFailure(to, target.error() != QFileDevice::NoError ? target.errorString() : noRoom));
    }
}
#endif

} // namespace

bool createEmpty(const QString &path)
{
#ifdef Q_OS_UNIX
    // The mode is given at creation, so the file is never readable by others, not even empty; the
    // umask can only take bits away, and fchmod makes the mode exact.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    ::close(fd);
    return true;
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.setPermissions(ownerOnly);
    return true;
#endif
}

bool makeFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
#else
    return QDir().mkdir(path);
#endif
}

void tighten(const QString &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(path.toStdU16String());
    const fs::file_status status = fs::symlink_status(file, error);
    if (error || !(fs::is_regular_file(status) || fs::is_directory(status)))
        return; // a link is left alone: its target may be anybody's
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    if ((status.permissions() & others) != fs::perms::none)
        fs::permissions(file, others, fs::perm_options::remove, error);
}

bool isOwnerOnly(const QString &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(fs::path(path.toStdU16String()), error);
    return !error && fs::exists(status) &&
           (status.permissions() & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
}

// Through QSaveFile: the target appears, flushed to disk, only when every byte was written; on any
// failure it is left as it was. Unbuffered, because a write error that only shows when the buffer
// is flushed in commit() would go unnoticed (a full disk, a size quota). The mode is set before the
// first byte, replacing the one QSaveFile takes over from an existing target.
void copy(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw DataError(readFailure(from, source.errorString()));
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw DataError(writeFailure(to, target.errorString()));
    if (!target.setPermissions(ownerOnly))
        throw DataError(writeFailure(to, target.errorString()));
    copyBytes(source, target, from, to);
    if (!target.commit())
        throw DataError(writeFailure(to, target.errorString()));
}

}
