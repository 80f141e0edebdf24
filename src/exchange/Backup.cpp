#include "exchange/Backup.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <system_error>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace exchange {
namespace {

// The tables every database of this program has.
const QStringList ourTables{QStringLiteral("hetongfenname"), QStringLiteral("user"), QStringLiteral("wldw"),
                            QStringLiteral("htxx"), QStringLiteral("htfujian")};

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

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
            throw DataError(writeFailure(to, target.error() != QFileDevice::NoError ? target.errorString() : noRoom));
    }
}
#endif

// Copies a whole file through QSaveFile: the target appears, flushed to disk, only when every byte
// was written; on any failure it is left as it was. Unbuffered, because a write error that only
// shows when the buffer is flushed in commit() would go unnoticed (a full disk, a size quota).
// With `ownerOnly` the new file is readable and writable by its owner alone from the start.
void copyFile(const QString &from, const QString &to, bool ownerOnly = false)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw DataError(readFailure(from, source.errorString()));
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw DataError(writeFailure(to, target.errorString()));
    if (ownerOnly && !target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw DataError(writeFailure(to, target.errorString()));
    copyBytes(source, target, from, to);
    if (!target.commit())
        throw DataError(writeFailure(to, target.errorString()));
}

struct SqliteError : DataError {
    SqliteError(int code, const QString &message) : DataError(message), code(code) {}
    int code; // primary result code
};

// A connection of its own, read-only, for looking at a file without changing it.
class ReadOnlyDatabase {
public:
    ReadOnlyDatabase(const QString &path, const QByteArray &key)
    {
        const int rc = sqlite3_open_v2(QDir::toNativeSeparators(path).toUtf8().constData(), &m_db,
                                       SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK)
            fail();
        if (!key.isEmpty() && sqlite3_key(m_db, key.constData(), int(key.size())) != SQLITE_OK)
            fail();
        exec("PRAGMA cipher_page_size = 4096");
    }
    ~ReadOnlyDatabase() { sqlite3_close_v2(m_db); }
    ReadOnlyDatabase(const ReadOnlyDatabase &) = delete;
    ReadOnlyDatabase &operator=(const ReadOnlyDatabase &) = delete;

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }

    // The first column of every row.
    QStringList column(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            fail();
        QStringList values;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            values.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            fail();
        return values;
    }

private:
    [[noreturn]] void fail()
    {
        if (!m_db)
            throw SqliteError(SQLITE_NOMEM, QStringLiteral("out of memory"));
        throw SqliteError(sqlite3_errcode(m_db) & 0xff, QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    sqlite3 *m_db = nullptr;
};

// Holds a read transaction on the connection: SQLite's shared lock on the file keeps every writer
// out, and a journal left by a crashed writer is rolled back before it is granted.
class ReadTransaction {
public:
    explicit ReadTransaction(FDConnection &connection) : m_connection(connection)
    {
        m_connection.ExecSQL(QStringLiteral("BEGIN"));
        try {
            m_connection.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } catch (...) {
            end();
            throw;
        }
    }
    ~ReadTransaction() { end(); }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    void end()
    {
        try {
            m_connection.Rollback(); // nothing was written: this only releases the lock
        } catch (...) {
        }
    }

    FDConnection &m_connection;
};

QString pendingRestorePath(const QString &database) { return database + QStringLiteral(".restore"); }

// Keeps the database file (closed, without a journal) as "<database>.before-restore", replacing an
// older one, before the restore moves the backup over it. A hard link keeps it at once and without
// a second copy on the disk: once the restored file takes the database's name, the link is the old
// file's only name. Where no link can be made (file systems without them, a file of another owner
// whose mode we may not change) it is copied. The new file is put in place under its final name
// only when complete, so an older one is never lost to a half-made one.
QString keepReplacedDatabase(const QString &database)
{
    if (!QFileInfo::exists(database))
        return {};
    const QString kept = database + QStringLiteral(".before-restore");
    const QString making = kept + QStringLiteral(".new");
    QFile::remove(making);
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_hard_link(fsPath(database), fsPath(making), error);
    if (!error)
        fs::permissions(fsPath(making), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                        error);
    if (error) {
        QFile::remove(making);
        copyFile(database, making, true);
    }
    fs::rename(fsPath(making), fsPath(kept), error);
    if (error) {
        QFile::remove(making);
        throw DataError(writeFailure(kept, QString::fromLocal8Bit(error.message())));
    }
    return kept;
}

} // namespace

QString databasePath(const FDConnection &connection)
{
    const QString name = connection.Params.value(QStringLiteral("Database"));
    if (name.isEmpty())
        throw DataError(QStringLiteral("连接参数中没有数据库文件（Database）"));
    return QDir::current().absoluteFilePath(name);
}

void backupDatabase(FDConnection &connection, const QString &backupPath)
{
    const QString database = databasePath(connection);
    // Connecting would create an empty database in place of a missing one; never back that up.
    if (!QFileInfo(database).isFile())
        throw DataError(QStringLiteral("数据库文件 %1 不存在，没有生成备份。").arg(QDir::toNativeSeparators(database)));
    auto guard = connection.lock();
    // An open write transaction of our own may already have put uncommitted pages into the file.
    if (connection.InTransaction())
        throw DataError(QStringLiteral("数据库正在写入数据，请稍后再备份。"));
    // The file is copied as it is on disk, which is the whole database with the rollback journal
    // the program uses (it never switches to WAL).
    ReadTransaction reading(connection);
    try {
        copyFile(database, backupPath);
    } catch (const DataError &e) {
        throw DataError(e.message() + QStringLiteral("\n没有生成新的备份，原有的备份文件没有改变。"));
    }
}

void checkDatabaseFile(const QString &path, const QString &key)
{
    if (!QFileInfo(path).isFile())
        throw DataError(QStringLiteral("文件不存在"));
    std::optional<ReadOnlyDatabase> db;
    QStringList tables;
    try {
        db.emplace(path, key.toUtf8());
        // Reading the schema is what tells a wrong key or a file that is no database at all.
        tables = db->column("SELECT lower(name) FROM sqlite_master WHERE type = 'table'");
    } catch (const SqliteError &e) {
        if (e.code == SQLITE_CORRUPT)
            throw DataError(QStringLiteral("文件已损坏（%1）").arg(e.message()));
        throw DataError(QStringLiteral("无法用本程序的密钥打开（%1）").arg(e.message()));
    }
    QStringList missing;
    for (const QString &table : ourTables)
        if (!tables.contains(table))
            missing.append(table);
    if (!missing.isEmpty())
        throw DataError(QStringLiteral("不是本程序的数据库（缺少表 %1）").arg(missing.join(QStringLiteral("、"))));
    QStringList check;
    try {
        check = db->column("PRAGMA quick_check");
    } catch (const SqliteError &e) {
        check = QStringList{e.message()};
    }
    if (check != QStringList{QStringLiteral("ok")})
        throw DataError(QStringLiteral("文件已损坏（%1）").arg(check.mid(0, 3).join(QStringLiteral("；"))));
}

void removeUnfinishedRestore(const QString &databasePath) { QFile::remove(pendingRestorePath(databasePath)); }

QString restoreDatabase(FDConnection &connection, const QString &backupPath)
{
    const QString database = databasePath(connection);
    const QString shownBackup = QDir::toNativeSeparators(backupPath);
    const QString unchanged = QStringLiteral("\n数据库没有改变。");
    removeUnfinishedRestore(database); // also when this restore is refused
    if (!QFileInfo(backupPath).isFile())
        throw DataError(QStringLiteral("没有找到备份文件 %1，无法恢复。").arg(shownBackup) + unchanged);

    // The copy that will become the database is the one that gets checked.
    const QString pending = pendingRestorePath(database);
    struct RemovePending {
        QString path;
        ~RemovePending() { QFile::remove(path); }
    } removePending{pending};
    try {
        copyFile(backupPath, pending);
    } catch (const DataError &e) {
        throw DataError(e.message() + unchanged);
    }
    try {
        checkDatabaseFile(pending, connection.Params.value(QStringLiteral("Password")));
    } catch (const DataError &e) {
        throw DataError(QStringLiteral("备份文件 %1 不能恢复：%2").arg(shownBackup, e.message()) + unchanged);
    }

    // Held until the new file is in place, so the tree loader cannot reopen the old one meanwhile.
    auto guard = connection.lock();
    if (connection.InTransaction())
        throw DataError(QStringLiteral("数据库正在写入数据，请稍后再恢复。") + unchanged);
    connection.Close();
    // A journal or WAL beside the database belongs to the old file; applied to the restored one it
    // would corrupt it. After a clean close there is none, so this only clears leftovers of a crash.
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        const QString leftover = database + QLatin1StringView(suffix);
        if (QFileInfo::exists(leftover) && !QFile::remove(leftover))
            throw DataError(QStringLiteral("无法删除旧的日志文件 %1。").arg(QDir::toNativeSeparators(leftover)) +
                            unchanged);
    }
    QString kept;
    try {
        kept = keepReplacedDatabase(database);
    } catch (const DataError &e) {
        throw DataError(QStringLiteral("无法保留当前的数据库：") + e.message() + unchanged);
    }
    std::error_code error;
    std::filesystem::rename(fsPath(pending), fsPath(database), error); // replaces the old file at once
    if (error)
        throw DataError(QStringLiteral("无法替换数据库文件 %1：%2")
                            .arg(QDir::toNativeSeparators(database), QString::fromLocal8Bit(error.message())) +
                        unchanged);
    return kept;
}

} // namespace exchange
