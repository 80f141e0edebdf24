#include "maintenance/Compaction.h"
#include "platform/DataError.h"
#include "platform/DatabasePath.h"
#include "platform/FDConnection.h"
#include "platform/JobProgress.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <sqlite3.h>

namespace maintenance {
namespace {

const QString unchanged = QStringLiteral("\n数据库没有改变。");

QString sizeText(qint64 bytes) { return QLocale(QLocale::Chinese, QLocale::China).formattedDataSize(bytes); }

// Asked by SQLite every few thousand steps of the rebuild: non-zero stops it, and the rebuild is
// rolled back as a whole.
int stopWhenCancelled(void *progress) { return static_cast<JobProgress *>(progress)->cancelled() ? 1 : 0; }

bool fullTextIndexExists(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    bool exists = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = 'fulltext'", -1, &statement,
                           nullptr) == SQLITE_OK)
        exists = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return exists;
}

} // namespace

Result<QString> prepareCompaction(FDConnection &connection)
{
    QString database;
    try {
        database = databasePath(connection);
    } catch (const DataError &e) {
        return Failure(e.message());
    }
    const QFileInfo file(database);
    if (!file.isFile())
        return Failure(QStringLiteral("数据库文件 %1 不存在。").arg(QDir::toNativeSeparators(database)));
    auto guard = connection.lock();
    if (connection.InTransaction())
        return Failure(QStringLiteral("数据库正在写入数据，请稍后再压缩。") + unchanged);
    // The rebuild writes a whole new copy of the data and, while putting it in place, a journal.
    const QStorageInfo disk(file.absolutePath());
    if (disk.isValid() && disk.bytesAvailable() < file.size())
        return Failure(QStringLiteral("磁盘空间不足，无法压缩数据库：压缩需要至少 %1 的可用空间"
                                      "（与数据库一样大），%2 所在的磁盘只有 %3。")
                           .arg(sizeText(file.size()), QDir::toNativeSeparators(file.absolutePath()),
                                sizeText(disk.bytesAvailable())) +
                       unchanged);
    // Its lists' unfinished statements would keep a read lock that the rebuild's end must wait for.
    connection.Close();
    return database;
}

Result<qint64> rebuildDatabase(const QString &database, const QString &key, JobProgress &progress)
{
    progress.setTotal(0); // VACUUM tells nothing of its progress
    const qint64 before = QFileInfo(database).size();
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(QDir::toNativeSeparators(database).toUtf8().constData(), &db,
                             SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        rc = sqlitebind::keyAndPinCipher(db, key.toUtf8());
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA secure_delete = ON; SELECT count(*) FROM sqlite_master;", nullptr,
                          nullptr, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_progress_handler(db, 10000, stopWhenCancelled, &progress);
        // The full-text index's segments are merged first, so the pages that frees go back to the
        // disk with the rest.
        if (fullTextIndexExists(db))
            rc = sqlite3_exec(db, "INSERT INTO fulltext(fulltext) VALUES('optimize')", nullptr, nullptr,
                              nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
    }
    const QString error = db ? sqlitebind::errorText(db) : QStringLiteral("out of memory");
    sqlite3_close_v2(db);
    if (progress.cancelled() && rc != SQLITE_OK)
        return Failure(QStringLiteral("已取消压缩。") + unchanged);
    if (rc != SQLITE_OK)
        return Failure(QStringLiteral("无法压缩数据库：%1").arg(error) + unchanged);
    return before - QFileInfo(database).size();
}

Result<qint64> compactDatabase(FDConnection &connection, JobProgress &progress)
{
    const Result<QString> database = prepareCompaction(connection);
    if (!database)
        return Failure(database.error());
    return rebuildDatabase(*database, connection.Params.value(QStringLiteral("Password")), progress);
}

} // namespace maintenance
