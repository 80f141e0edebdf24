#include "app/DataFile.h"
#include "app/Settings.h"
#include "app/WorkFolder.h"
#include "platform/FDConnection.h"
#include "users/PasswordHash.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace DataFile {
namespace {

bool exists(const char *name) { return QFileInfo::exists(WorkFolder::path(name)); }

// A copy with replacement whose failure is ignored, as the start-up needs.
void copyReplacing(const QString &from, const QString &to)
{
    QFile::remove(to);
    QFile::copy(from, to);
}

void setOpenParams(FDConnection &connection)
{
    connection.Params.Clear();
    connection.SetConnected(false);
    connection.Params.Add(QStringLiteral("DriverID=SQLite"));
    connection.Params.Add(QStringLiteral("Database=Zendok.db"));
    connection.Params.Add(QStringLiteral("Password=") + Settings::databaseKey());
}

// Replaces "Zendok.tmp" with a copy of the database, written under a temporary name first: a copy
// that fails (a full disk) leaves the previous one in place.
void refreshStartupCopy(const QString &database, const QString &copy)
{
    const QString pending = copy + QStringLiteral(".new");
    QFile::remove(pending);
    std::error_code error;
    if (QFile::copy(database, pending))
        std::filesystem::rename(pending.toStdU16String(), copy.toStdU16String(), error);
    QFile::remove(pending);
}

// The start-up copy is taken only after the database opened with the key, so a damaged file never
// replaces the last good copy; by then a journal left by a crash has been rolled back, so the copy is
// a whole database. It is taken in the background while it holds the connection: the start does not
// wait for it, and no statement changes the file during the copy.
void openExisting(FDConnection &connection)
{
    setOpenParams(connection);
    connection.SetConnected(true);
    // The paths are fixed now: the working folder may change while the copy runs.
    connection.runInBackground([database = WorkFolder::path(WorkFolder::databaseName()),
                                copy = WorkFolder::path(WorkFolder::startupCopyName())] {
        refreshStartupCopy(database, copy);
    });
}

void setCreateParams(FDConnection &connection)
{
    connection.Params.Clear();
    connection.SetConnected(false);
    connection.Params.Add(QStringLiteral("DriverID=SQLite"));
    connection.Params.Add(QStringLiteral("database=Zendok.db"));
    connection.Params.Add(QStringLiteral("password=") + Settings::databaseKey());
}

void createAndSeed(FDConnection &connection)
{
    for (const QString &statement : createStatements())
        connection.ExecSQL(statement);

    struct Category { const char *parent; const char *caption; };
    static const Category seed[] = {
        {"0", "网络小说"}, {"0", "经典文学"}, {"0", "动漫幽默"}, {"0", "计算机网络"}, {"0", "旅游摄影"},
        {"0", "教育教学"}, {"0", "其他"}, {"1", "言情小说"}, {"4", "软件编程"},
    };
    int n = 0;
    for (const Category &c : seed) {
        const QString sql = n++ < 3 ? QStringLiteral("insert into hetongfenname( PID, CAPTION) values(:1, :2)")
                                    : QStringLiteral("insert into hetongfenname(PID, CAPTION) values(:1, :2)");
        connection.ExecSQL(sql, {QString::fromUtf8(c.parent), QString::fromUtf8(c.caption)});
    }
    connection.ExecSQL(QStringLiteral("insert into user(yonghu, zhiwei,passw) values(:1, :2, :3)"),
                       {QStringLiteral("Admin"), QStringLiteral("管理员"),
                        PasswordHash::hash(Settings::adminPassword())});
}

} // namespace

// Text columns are declared varchar(n): a declared type "string(n)" would give them numeric affinity,
// and SQLite would then store "007" as 7 and "010-" style numbers without their leading zeros.
const QStringList &createStatements()
{
    static const QStringList statements{
        QStringLiteral("CREATE TABLE hetongfenname (Id integer PRIMARY KEY AUTOINCREMENT,PID integer,CAPTION varchar(10))"),
        QStringLiteral("CREATE TABLE user (Id\tinteger PRIMARY KEY AUTOINCREMENT,yonghu\tvarchar(50),zhiwei\tvarchar(50),"
                       "passw\tvarchar(50),beizhu\tTEXT )"),
        QStringLiteral("CREATE TABLE wldw (Id integer PRIMARY KEY AUTOINCREMENT,mingchen varchar(50),fuzheren\tvarchar(50),"
                       "dianhua\tvarchar(12),dizhi\tvarchar(50),youbian\tvarchar(10),beizhu\tTEXT)"),
        QStringLiteral("CREATE TABLE htxx (Id\tinteger PRIMARY KEY AUTOINCREMENT,FID integer,hetongID varchar(50),"
                       "biaoti\tvarchar(50),qddate varchar(50),jsdate\tvarchar(50),date\tvarchar(50),userid\tINTEGER,"
                       "jine REAL,leixin INTEGER,jiafang varchar(50),yifang\tvarchar(50),weizhi varchar(50),beizhu\tTEXT )"),
        QStringLiteral("CREATE TABLE htfujian (Id integer PRIMARY KEY AUTOINCREMENT,htxxID integer,filename varchar(50),"
                       "leixing varchar(10),pic BLOB,fujian BLOB)"),
    };
    return statements;
}

OpenResult open(FDConnection &connection)
{
    if (exists(WorkFolder::databaseName())) {
        openExisting(connection);
        return {};
    }
    if (exists(WorkFolder::startupCopyName())) {
        copyReplacing(WorkFolder::path(WorkFolder::startupCopyName()), WorkFolder::path(WorkFolder::databaseName()));
        setOpenParams(connection);
        connection.SetConnected(true);
        return {};
    }
    setCreateParams(connection);
    // Created in one transaction: a start that fails half-way leaves no file without its account,
    // which could never be logged into; the next start simply creates it again.
    try {
        connection.StartTransaction();
        createAndSeed(connection);
        connection.Commit();
    } catch (...) {
        connection.Rollback();
        connection.SetConnected(false);
        QFile::remove(WorkFolder::path(WorkFolder::databaseName()));
        throw;
    }
    return {true, QStringLiteral("初始用户：Admin 密码为：%1 ,注意大小写！").arg(Settings::adminPassword())};
}

}
