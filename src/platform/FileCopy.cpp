#include "platform/FDConnection.h"
#include "platform/FileCopy.h"
#include "platform/JobProgress.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <functional>
#include <memory>
#include <optional>
#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace maintenance {
namespace {

QString writeFailure(const QString &to, const QString &reason)
{
    return QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(to), reason);
}
QString readFailure(const QString &from, const QString &reason)
{
    return QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(from), reason);
}
const QString noRoom = QStringLiteral("磁盘空间不足或文件大小受限");
const QString cancelled = QStringLiteral("已取消。");

// Reads at most `size` bytes at `offset` into `buffer`; the count read, or -1 with `error` set.
using Reader = std::function<qint64(char *buffer, qint64 size, qint64 offset, QString &error)>;

// The copy being made: a file beside the target under the target's name and six letters or
// digits (QSaveFile), owner-only, unbuffered so that a full disk shows at the write that meets it,
// renamed over the target by commit() after it was flushed.
class Target {
public:
    explicit Target(const QString &path) : m_path(path), m_file(path) {}

    Result<void> open()
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
            !m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return Failure(writeFailure(m_path, m_file.errorString()));
        return {};
    }

    Result<void> write(const char *data, qint64 size, qint64 offset)
    {
#ifdef Q_OS_UNIX
        for (qint64 done = 0; done < size;) {
            const ssize_t written =
                ::pwrite(m_file.handle(), data + done, size_t(size - done), offset + done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return Failure(writeFailure(m_path, reasonOf(errno)));
            if (written == 0)
                return Failure(writeFailure(m_path, noRoom));
            done += written;
        }
        return {};
#else
        if (!m_file.seek(offset) || m_file.write(data, size) != size)
            return Failure(
                writeFailure(m_path, m_file.error() != QFileDevice::NoError ? m_file.errorString() : noRoom));
        return {};
#endif
    }

#ifdef Q_OS_LINUX
    // Lets the kernel copy [from, to) of the open file `source` (no byte passes through this
    // process: several times faster here than reading and writing). False where it cannot
    // (another kind of file system, an old kernel) before anything was copied; the caller then
    // reads and writes itself. A failure after the first byte is the write's.
    std::optional<Result<void>> kernelCopy(int source, const QString &sourcePath, qint64 from, qint64 to)
    {
        loff_t in = from;
        loff_t out = from;
        while (in < to) {
            const ssize_t copied = ::copy_file_range(source, &in, m_file.handle(), &out, size_t(to - in), 0);
            if (copied > 0)
                continue;
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied < 0 && in == from &&
                (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
                return std::nullopt;
            if (copied == 0)
                return Result<void>(Failure(readFailure(sourcePath, QStringLiteral("文件比预期的短"))));
            return Result<void>(Failure(writeFailure(m_path, reasonOf(errno))));
        }
        return Result<void>();
    }
#endif

    // Starts again from an empty file (the source changed under the copy).
    Result<void> truncate()
    {
        if (!m_file.resize(0))
            return Failure(writeFailure(m_path, m_file.errorString()));
        return {};
    }

    Result<void> commit()
    {
        if (!m_file.commit())
            return Failure(writeFailure(m_path, m_file.errorString()));
        return {};
    }

private:
#ifdef Q_OS_UNIX
    static QString reasonOf(int error)
    {
        if (error == ENOSPC || error == EFBIG || error == EDQUOT)
            return noRoom + QStringLiteral("（%1）").arg(qt_error_string(error));
        return qt_error_string(error);
    }
#endif

    QString m_path;
    QSaveFile m_file; // removed unless committed
};

// Copies the bytes [from, to) of the source into the target through one reused buffer.
Result<void> copyRange(const Reader &read, Target &target, qint64 from, qint64 to, char *buffer,
                       qint64 bufferSize)
{
    for (qint64 offset = from; offset < to;) {
        QString error;
        const qint64 got = read(buffer, qMin(bufferSize, to - offset), offset, error);
        if (got < 0)
            return Failure(error);
        if (got == 0)
            return Failure(error); // the file ended before its size: the reader said why
        if (Result<void> written = target.write(buffer, got, offset); !written)
            return written;
        offset += got;
    }
    return {};
}

constexpr qint64 bufferSize = 1 << 20;

// A connection of its own to the live database, for the read transactions that keep writers out
// while a piece is copied. The bytes are read through SQLite's own handle of the file: a second
// handle of ours, once closed, would drop every lock this process holds on the file (POSIX locks
// belong to the process and the file, not to the handle).
class Snapshot {
public:
    Snapshot(const QString &path, const QString &key) : m_path(path)
    {
        const int rc = sqlite3_open_v2(QDir::toNativeSeparators(path).toUtf8().constData(), &m_db,
                                       SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(m_db, 5000);
            if (sqlitebind::keyAndPinCipher(m_db, key.toUtf8()) == SQLITE_OK)
                sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &m_file);
        }
    }
    ~Snapshot()
    {
        end();
        sqlite3_close_v2(m_db);
    }
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    // Opens a read transaction (a journal left by a crashed writer is rolled back first) and
    // returns the database's data version, which changes with every commit of another connection.
    Result<qint64> begin()
    {
        if (!m_db || !m_file || !m_file->pMethods)
            return failure();
        if (sqlite3_exec(m_db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            return failure();
        m_reading = true;
        sqlite3_stmt *stmt = nullptr;
        qint64 version = -1;
        if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            version = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        if (version < 0)
            return failure();
        return version;
    }
    void end()
    {
        if (m_reading)
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_reading = false;
    }

    Result<qint64> size()
    {
        sqlite3_int64 bytes = 0;
        if (m_file->pMethods->xFileSize(m_file, &bytes) != SQLITE_OK)
            return Failure(readFailure(m_path, QStringLiteral("无法得到文件大小")));
        return qint64(bytes);
    }

#ifdef Q_OS_LINUX
    // SQLite's own descriptor of the file, for the kernel copy; -1 when this is not the unix VFS's
    // file (checked by the file's identity), so the copy reads through SQLite instead. The
    // descriptor is used, never closed: closing one would drop this process's locks on the file.
    int descriptor() const
    {
        struct UnixFileHead { // the first members of SQLite's unixFile, unchanged for many years
            const sqlite3_io_methods *methods;
            sqlite3_vfs *vfs;
            void *inode;
            int handle;
        };
        const int handle = reinterpret_cast<const UnixFileHead *>(m_file)->handle;
        struct stat opened {};
        struct stat named {};
        if (handle < 0 || ::fstat(handle, &opened) != 0 ||
            ::stat(QFile::encodeName(m_path).constData(), &named) != 0 || opened.st_dev != named.st_dev ||
            opened.st_ino != named.st_ino)
            return -1;
        return handle;
    }
#endif

    Reader reader()
    {
        return [this](char *buffer, qint64 size, qint64 offset, QString &error) -> qint64 {
            const int rc = m_file->pMethods->xRead(m_file, buffer, int(size), offset);
            if (rc == SQLITE_OK)
                return size;
            error = readFailure(m_path, rc == SQLITE_IOERR_SHORT_READ ? QStringLiteral("文件比预期的短")
                                                                      : sqlitebind::errorText(rc, {}));
            return -1;
        };
    }

private:
    Failure failure() const
    {
        return Failure(
            readFailure(m_path, m_db ? sqlitebind::errorText(m_db) : QStringLiteral("out of memory")));
    }

    QString m_path;
    sqlite3 *m_db = nullptr;
    sqlite3_file *m_file = nullptr;
    bool m_reading = false;
};

} // namespace

Result<void> copyFile(const QString &from, const QString &to, JobProgress *progress, qint64 chunkBytes)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Failure(readFailure(from, source.errorString()));
    const qint64 size = source.size();
    if (progress)
        progress->setTotal(size);
    Target target(to);
    if (Result<void> opened = target.open(); !opened)
        return opened;
    const Reader read = [&source, &from](char *buffer, qint64 bytes, qint64 offset,
                                         QString &error) -> qint64 {
        const qint64 got = source.seek(offset) ? source.read(buffer, bytes) : -1;
        if (got <= 0)
            error = readFailure(from, got < 0 ? source.errorString() : QStringLiteral("文件比预期的短"));
        return got;
    };
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(bufferSize));
#ifdef Q_OS_LINUX
    bool kernel = true;
#endif
    for (qint64 offset = 0; offset < size;) {
        if (progress && progress->cancelled())
            return Failure(cancelled);
        const qint64 end = qMin(size, offset + chunkBytes);
        std::optional<Result<void>> copied;
#ifdef Q_OS_LINUX
        if (kernel)
            copied = target.kernelCopy(source.handle(), from, offset, end);
        kernel = copied.has_value();
#endif
        if (!copied)
            copied = copyRange(read, target, offset, end, buffer.get(), bufferSize);
        if (!*copied)
            return *copied;
        offset = end;
        if (progress)
            progress->setDone(offset);
    }
    return target.commit();
}

Result<void> copyLiveDatabase(const QString &database, const QString &key, const QString &to,
                              JobProgress *progress, qint64 chunkBytes)
{
    Snapshot snapshot(database, key);
    Target target(to);
    if (Result<void> opened = target.open(); !opened)
        return opened;
    const Reader read = snapshot.reader();
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(bufferSize));
    std::optional<qint64> copying; // the data version the bytes copied so far belong to
    qint64 piece = chunkBytes;
#ifdef Q_OS_LINUX
    bool kernel = true;
#endif
    for (qint64 offset = 0;;) {
        if (progress && progress->cancelled())
            return Failure(cancelled);
        const Result<qint64> version = snapshot.begin();
        if (!version)
            return Failure(version.error());
        const Result<qint64> size = snapshot.size();
        if (!size)
            return Failure(size.error());
        if (copying && *copying != *version) { // a commit came between two pieces
            // Each new start takes pieces twice as large, so that writes coming faster than the
            // copy cannot keep it from ending: at worst one piece is the whole file.
            piece *= 2;
            offset = 0;
            if (Result<void> emptied = target.truncate(); !emptied)
                return emptied;
        }
        copying = *version;
        if (progress)
            progress->setTotal(*size);
        const qint64 end = qMin(*size, offset + piece);
        std::optional<Result<void>> copied;
#ifdef Q_OS_LINUX
        if (kernel) {
            const int source = snapshot.descriptor();
            if (source >= 0)
                copied = target.kernelCopy(source, database, offset, end);
            kernel = copied.has_value();
        }
#endif
        if (!copied)
            copied = copyRange(read, target, offset, end, buffer.get(), bufferSize);
        if (!*copied)
            return *copied;
        snapshot.end();
        offset = end;
        if (progress)
            progress->setDone(offset);
        if (offset >= *size)
            break;
    }
    return target.commit();
}

} // namespace maintenance
