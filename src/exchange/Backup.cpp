#include "exchange/Backup.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <system_error>

namespace exchange {
namespace {

// The tables every database of this program has.
const QStringList ourTables{QStringLiteral("hetongfenname"), QStringLiteral("user"), QStringLiteral("wldw"),
                            QStringLiteral("htxx"), QStringLiteral("htfujian")};

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

// Copies a whole file through QSaveFile: the target appears, flushed to disk, only when every byte
// was written; on any failure it is left as it was. Unbuffered, because a write error that only
// shows when the buffer is flushed in commit() would go unnoticed (a full disk, a size quota).
void copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(from), source.errorString()));
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw DataError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(to), target.errorString()));
    constexpr qint64 chunk = 1 << 20;
    for (;;) {
        const QByteArray bytes = source.read(chunk);
        if (bytes.isEmpty()) {
            if (source.error() != QFileDevice::NoError)
                throw DataError(QStringLiteral("无法读取文件 %1：%2")
                                    .arg(QDir::toNativeSeparators(from), source.errorString()));
            break;
        }
        if (target.write(bytes) != bytes.size()) {
            const QString reason = target.error() != QFileDevice::NoError ? target.errorString()
                                                                          : QStringLiteral("磁盘空间不足或文件大小受限");
            throw DataError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(to), reason));
        }
    }
    if (!target.commit())
        throw DataError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(to), target.errorString()));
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

void restoreDatabase(FDConnection &connection, const QString &backupPath)
{
    const QString database = databasePath(connection);
    const QString shownBackup = QDir::toNativeSeparators(backupPath);
    const QString unchanged = QStringLiteral("\n数据库没有改变。");
    if (!QFileInfo(backupPath).isFile())
        throw DataError(QStringLiteral("没有找到备份文件 %1，无法恢复。").arg(shownBackup) + unchanged);

    // The copy that will become the database is the one that gets checked.
    const QString pending = database + QStringLiteral(".restore");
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
    std::error_code error;
    std::filesystem::rename(fsPath(pending), fsPath(database), error); // replaces the old file at once
    if (error)
        throw DataError(QStringLiteral("无法替换数据库文件 %1：%2")
                            .arg(QDir::toNativeSeparators(database), QString::fromLocal8Bit(error.message())) +
                        unchanged);
}

} // namespace exchange
