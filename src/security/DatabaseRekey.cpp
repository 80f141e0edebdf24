#include "security/DatabaseRekey.h"
#include "platform/DataError.h"
#include "platform/DatabasePath.h"
#include "platform/FDConnection.h"
#include "platform/PrivateFiles.h"
#include "security/DatabaseKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <filesystem>
#include <sqlite3.h>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace DatabaseRekey {
namespace {

const QString unchanged = QStringLiteral("\n数据库的密码没有改变。");

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlitebind::fail(db);
}

qint64 integer(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *stmt = sqlitebind::prepare(db, sql);
    const int rc = sqlite3_step(stmt);
    const qint64 value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        sqlitebind::fail(db);
    return value;
}

QStringList tables(sqlite3 *db, const char *schema)
{
    sqlite3_stmt *stmt = sqlitebind::prepare(
        db, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' ORDER BY name")
                .arg(QLatin1StringView(schema)));
    QStringList names;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        names.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        sqlitebind::fail(db);
    return names;
}

// The number of rows of every table, as "name count" lines: what the new file must hold too.
QStringList rowCounts(sqlite3 *db, const char *schema)
{
    QStringList counts;
    for (const QString &table : tables(db, schema))
        counts.append(
            table + u' ' +
            QString::number(integer(db, QStringLiteral("SELECT count(*) FROM %1.\"%2\"")
                                            .arg(QLatin1StringView(schema),
                                                 QString(table).replace(u'"', QStringLiteral("\"\""))))));
    return counts;
}

// Writes the file's data to the disk before it gets the database's name.
void flushToDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw DataError(QStringLiteral("无法把文件 %1 写入磁盘：%2")
                            .arg(QDir::toNativeSeparators(path), qt_error_string(errno)));
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.flush())
        throw DataError(QStringLiteral("无法把文件 %1 写入磁盘：%2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
#endif
}

// So that the rename itself survives a power cut.
void flushFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

// Reports the share of the new file written, from its size against the database's, a few times a
// second at most: SQLite calls this every few dozen steps of the export (copying a large value is one).
struct ExportProgress {
    const Progress *progress;
    QString file;
    qint64 total;
    std::chrono::steady_clock::time_point next{};

    static int call(void *self)
    {
        auto *p = static_cast<ExportProgress *>(self);
        const auto now = std::chrono::steady_clock::now();
        if (now >= p->next) {
            p->next = now + std::chrono::milliseconds(100);
            const qint64 done = QFileInfo(p->file).size();
            (*p->progress)(Stage::Encrypting,
                           int(std::min<qint64>(99, p->total > 0 ? done * 100 / p->total : 0)));
        }
        return 0;
    }
};

// Undoes what an export that failed left: the attached file, the open transaction, the handler.
class ExportScope {
public:
    ExportScope(sqlite3 *db, QString file) : m_db(db), m_file(std::move(file)) {}
    ~ExportScope()
    {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        if (sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (m_attached)
            sqlite3_exec(m_db, "DETACH DATABASE rekeyed", nullptr, nullptr, nullptr);
        if (!m_kept) {
            QFile::remove(m_file);
            QFile::remove(m_file + QStringLiteral("-journal"));
        }
    }
    void attached() { m_attached = true; }
    void detached() { m_attached = false; }
    void keep() { m_kept = true; }

private:
    sqlite3 *m_db;
    QString m_file;
    bool m_attached = false;
    bool m_kept = false;
};

void attach(sqlite3 *db, const QString &file, const QString &key)
{
    sqlite3_stmt *stmt = sqlitebind::prepare(db, QStringLiteral("ATTACH DATABASE ?1 AS rekeyed KEY ?2"));
    const QByteArray path = QDir::toNativeSeparators(file).toUtf8();
    const QByteArray secret = key.toUtf8();
    sqlite3_bind_text(stmt, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, secret.constData(), int(secret.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        sqlitebind::fail(db);
}

// Whether the new file opens with the new key, on a connection of its own, and holds as many rows
// in every table as the database.
void checkNewFile(const QString &file, const QString &key, const QStringList &expected)
{
    if (DatabaseKey::check(file, key) != DatabaseKey::Check::Opens)
        throw DataError(QStringLiteral("新加密的文件无法用新密码打开。"));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QDir::toNativeSeparators(file).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    struct Close {
        sqlite3 *db;
        ~Close() { sqlite3_close_v2(db); }
    } close{db};
    if (sqlitebind::keyAndPinCipher(db, key.toUtf8()) != SQLITE_OK)
        sqlitebind::fail(db);
    if (rowCounts(db, "main") != expected)
        throw DataError(QStringLiteral("新加密的文件与数据库的记录数不同。"));
}

} // namespace

QString unfinishedPath(const QString &databasePath) { return databasePath + QStringLiteral(".rekey"); }

void run(FDConnection &connection, const QString &newKey, const QString &startupCopy,
         const Progress &progress)
{
    const Progress report = progress ? progress : [](Stage, int) {};
    auto guard = connection.lock();
    if (connection.InTransaction())
        throw DataError(QStringLiteral("数据库正在写入数据，请稍后再修改密码。") + unchanged);
    const QString database = databasePath(connection);
    if (!QFileInfo(database).isFile())
        throw DataError(QStringLiteral("数据库文件 %1 不存在。").arg(QDir::toNativeSeparators(database)) +
                        unchanged);
    const QString fresh = unfinishedPath(database);
    QFile::remove(fresh);
    QFile::remove(fresh + QStringLiteral("-journal"));
    if (!PrivateFiles::createEmpty(fresh))
        throw DataError(QStringLiteral("无法创建文件 %1。").arg(QDir::toNativeSeparators(fresh)) + unchanged);

    // A list read lazily keeps its statement open, and SQLite cannot detach the new file while
    // any statement is: the connection starts afresh (the lists are read again afterwards anyway).
    connection.SetConnected(false);
    sqlite3 *db = connection.handle();
    try {
        ExportScope scope(db, fresh);
        report(Stage::Encrypting, 0);
        attach(db, fresh, newKey);
        scope.attached();
        if (sqlitebind::pinCipher(db, "rekeyed") != SQLITE_OK)
            sqlitebind::fail(db);
        // No journal and no flush for each write: a file cut short is thrown away, and the whole
        // of it is flushed once before it is used.
        exec(db, "PRAGMA rekeyed.journal_mode = OFF");
        exec(db, "PRAGMA rekeyed.synchronous = OFF");
        // The read transaction keeps every other writer out while the export reads the file.
        exec(db, "BEGIN");
        const QStringList counts = rowCounts(db, "main");
        const qint64 version = integer(db, QStringLiteral("PRAGMA main.data_version"));
        // The export leaves out the header's user version; it is carried over by hand.
        exec(db, QByteArray("PRAGMA rekeyed.user_version = " +
                            QByteArray::number(integer(db, QStringLiteral("PRAGMA main.user_version"))))
                     .constData());
        ExportProgress exportProgress{&report, fresh, QFileInfo(database).size()};
        sqlite3_progress_handler(db, 64, &ExportProgress::call, &exportProgress);
        exec(db, "SELECT sqlcipher_export('rekeyed')");
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        exec(db, "COMMIT");
        exec(db, "DETACH DATABASE rekeyed");
        scope.detached();
        flushToDisk(fresh);
        checkNewFile(fresh, newKey, counts);

        // From here to the rename the file is held again, and nothing may have been written to it
        // since the export began (another program on the same folder, between the two transactions).
        exec(db, "BEGIN");
        integer(db, QStringLiteral("SELECT count(*) FROM main.sqlite_master"));
        if (integer(db, QStringLiteral("PRAGMA main.data_version")) != version)
            throw DataError(QStringLiteral("修改密码时另一个程序改动了数据库，请再试一次。"));

        report(Stage::CopyingStartupCopy, 100);
        PrivateFiles::copy(fresh, startupCopy);
        report(Stage::Replacing, 100);
        std::error_code error;
        std::filesystem::rename(fresh.toStdU16String(), database.toStdU16String(), error);
        if (error) {
            // The start-up copy goes back to the database's key; a failure leaves a copy that the
            // next start replaces anyway.
            try {
                PrivateFiles::copy(database, startupCopy);
            } catch (const DataError &) {
            }
            throw DataError(
                QStringLiteral("无法替换数据库文件 %1：%2")
                    .arg(QDir::toNativeSeparators(database), QString::fromLocal8Bit(error.message())));
        }
        scope.keep();
        flushFolder(database);
        exec(db, "ROLLBACK"); // only a read: this releases the lock
    } catch (const DataError &e) {
        throw DataError(e.message() + unchanged);
    }
    connection.changePassword(newKey); // the handle still reads the replaced file
}

}
