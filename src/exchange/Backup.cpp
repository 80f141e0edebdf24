#include "exchange/Backup.h"
#include "platform/DataError.h"
#include "platform/DatabasePath.h"
#include "platform/FDConnection.h"
#include "platform/FileCopy.h"
#include "platform/JobProgress.h"
#include "platform/PrivateFiles.h"
#include "security/DatabaseKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

QString writeFailure(const QString &to, const QString &reason)
{
    return QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(to), reason);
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
        if (sqlitebind::keyAndPinCipher(m_db, key) != SQLITE_OK)
            fail();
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

void runStep(const RunLong &run, const std::function<void()> &step)
{
    if (run)
        run(step);
    else
        step();
}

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
    QString kept = database + QStringLiteral(".before-restore");
    const QString making = kept + QStringLiteral(".new");
    QFile::remove(making);
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_hard_link(fsPath(database), fsPath(making), error);
    if (!error)
        fs::permissions(fsPath(making), fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, error);
    if (error) {
        QFile::remove(making);
        PrivateFiles::copy(database, making);
    }
    fs::rename(fsPath(making), fsPath(kept), error);
    if (error) {
        QFile::remove(making);
        throw DataError(writeFailure(kept, QString::fromLocal8Bit(error.message())));
    }
    return kept;
}

} // namespace

Result<void> makeBackup(FDConnection &connection, const QString &backupPath, JobProgress *progress,
                        const RunLong &run)
{
    QString database;
    try {
        database = databasePath(connection);
    } catch (const DataError &e) {
        return Failure(e.message());
    }
    // Connecting would create an empty database in place of a missing one; never back that up.
    if (!QFileInfo(database).isFile())
        return Failure(
            QStringLiteral("数据库文件 %1 不存在，没有生成备份。").arg(QDir::toNativeSeparators(database)));
    // An open write transaction of our own may already have put uncommitted pages into the file,
    // and would keep the copy's read transactions out until it ends.
    if (connection.InTransaction())
        return Failure(QStringLiteral("数据库正在写入数据，请稍后再备份。"));
    const QString key = connection.Params.value(QStringLiteral("Password"));
    Result<void> copied;
    runStep(run, [&] { copied = maintenance::copyLiveDatabase(database, key, backupPath, progress); });
    if (progress && progress->cancelled())
        return Failure(QStringLiteral("备份已取消，原有的备份文件没有改变。"));
    if (!copied)
        return Failure(copied.error() + QStringLiteral("\n没有生成新的备份，原有的备份文件没有改变。"));
    return {};
}

void backupDatabase(FDConnection &connection, const QString &backupPath)
{
    if (const Result<void> made = makeBackup(connection, backupPath); !made)
        throw DataError(made.error());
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
        throw DataError(
            QStringLiteral("不是本程序的数据库（缺少表 %1）").arg(missing.join(QStringLiteral("、"))));
    QStringList check;
    try {
        check = db->column("PRAGMA quick_check");
    } catch (const SqliteError &e) {
        check = QStringList{e.message()};
    }
    if (check != QStringList{QStringLiteral("ok")})
        throw DataError(QStringLiteral("文件已损坏（%1）").arg(check.mid(0, 3).join(QStringLiteral("；"))));
}

static QString restoreSteps(FDConnection &connection, const QString &backupPath,
                            const DatabaseKey::Ask &askPassword, JobProgress *progress, const RunLong &run)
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
    const QString cancelled = QStringLiteral("恢复已取消。") + unchanged;
    Result<void> copied;
    runStep(run, [&] { copied = maintenance::copyFile(backupPath, pending, progress); });
    if (progress && progress->cancelled())
        throw DataError(cancelled);
    if (!copied)
        throw DataError(copied.error() + unchanged);
    // A backup made before the password was changed opens only with the password of that time;
    // one made while the catalogue had none opens with the built-in key, without asking. The
    // prompt accepts only a password that opens the backup.
    QString key = connection.Params.value(QStringLiteral("Password"));
    if (DatabaseKey::check(pending, key) == DatabaseKey::Check::NotOpening &&
        DatabaseKey::mayBeEncrypted(pending)) {
        if (DatabaseKey::check(pending, DatabaseKey::builtInKey()) == DatabaseKey::Check::Opens) {
            key = DatabaseKey::builtInKey();
        } else if (askPassword) {
            const std::optional<QString> opening = askPassword(
                QFileInfo(backupPath).fileName(), [&pending](const QString &typed) -> std::optional<QString> {
                    if (typed.isEmpty())
                        return std::nullopt;
                    return DatabaseKey::keyOpening(pending, typed);
                });
            if (!opening)
                throw DataError(
                    QStringLiteral("备份文件 %1 不能恢复：没有输入备份时的数据库密码。").arg(shownBackup) +
                    unchanged);
            key = *opening;
        }
    }
    if (progress)
        progress->setTotal(0); // the check reads the whole file but tells nothing of its progress
    std::optional<QString> bad;
    runStep(run, [&] {
        try {
            checkDatabaseFile(pending, key);
        } catch (const DataError &e) {
            bad = e.message();
        }
    });
    if (bad)
        throw DataError(QStringLiteral("备份文件 %1 不能恢复：%2").arg(shownBackup, *bad) + unchanged);
    if (progress && progress->cancelled())
        throw DataError(cancelled);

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
            throw DataError(
                QStringLiteral("无法删除旧的日志文件 %1。").arg(QDir::toNativeSeparators(leftover)) +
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
        throw DataError(
            QStringLiteral("无法替换数据库文件 %1：%2")
                .arg(QDir::toNativeSeparators(database), QString::fromLocal8Bit(error.message())) +
            unchanged);
    connection.changePassword(key); // the restored file's, which may differ from the replaced one's
    return kept;
}

Result<QString> restoreBackup(FDConnection &connection, const QString &backupPath,
                              const DatabaseKey::Ask &askPassword, JobProgress *progress, const RunLong &run)
{
    try {
        return restoreSteps(connection, backupPath, askPassword, progress, run);
    } catch (const DataError &e) {
        return Failure(e.message());
    }
}

QString restoreDatabase(FDConnection &connection, const QString &backupPath,
                        const DatabaseKey::Ask &askPassword)
{
    return restoreSteps(connection, backupPath, askPassword, nullptr, {});
}

} // namespace exchange
