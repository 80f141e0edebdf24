#include "app/DataFile.h"
#include "app/Settings.h"
#include "app/WorkFolder.h"
#include "exchange/Backup.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "users/PasswordHash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace DataFile {
namespace {

bool exists(const char *name) { return QFileInfo::exists(WorkFolder::path(name)); }

// The database is created under this name and moved into place once it holds its tables and the
// first account: a start killed half-way leaves no "Zendok.db" that could be taken for a real one.
const QString creatingSuffix = QStringLiteral(".new");
QString creatingPath() { return WorkFolder::path(WorkFolder::databaseName()) + creatingSuffix; }

// Files a start or a restore killed half-way leaves behind; none holds anything that is not kept
// elsewhere (the database being created holds only the seed, a pending restore is a copy of the
// backup).
void removeLeftovers()
{
    const QString creating = creatingPath();
    QFile::remove(creating);
    QFile::remove(creating + QStringLiteral("-journal"));
    exchange::removeUnfinishedRestore(WorkFolder::path(WorkFolder::databaseName()));
}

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

const QStringList &tableNames()
{
    static const QStringList names{QStringLiteral("hetongfenname"), QStringLiteral("user"), QStringLiteral("wldw"),
                                   QStringLiteral("htxx"), QStringLiteral("htfujian")};
    return names;
}

enum class Schema { Empty, Partial, Complete };

Schema schemaOf(FDConnection &connection)
{
    if (connection.ExecSQLScalar(QStringLiteral("select count(*) from sqlite_master")).toInt() == 0)
        return Schema::Empty;
    const int ours = connection
                         .ExecSQLScalar(QStringLiteral("select count(*) from sqlite_master where type = 'table' "
                                                       "and lower(name) in ('%1')")
                                            .arg(tableNames().join(QStringLiteral("', '"))))
                         .toInt();
    return ours == tableNames().size() ? Schema::Complete : Schema::Partial;
}

// Opens "Zendok.db". A file that holds nothing at all (no table, no index: an empty file, or one left
// by a first start that was killed before its commit) is removed and false returned, so that the
// caller goes on as if there were none; every login into it would fail for good.
// With `takeCopy`, the start-up copy is taken only after the database opened with the key and proved
// to hold the program's tables, so neither a damaged file nor an empty one ever replaces the last
// good copy; by then a journal left by a crash has been rolled back, so the copy is a whole database.
// It is taken in the background while it holds the connection: the start does not wait for it, and
// no statement changes the file during the copy.
bool openExisting(FDConnection &connection, bool takeCopy)
{
    setOpenParams(connection);
    connection.SetConnected(true);
    const Schema schema = schemaOf(connection);
    if (schema == Schema::Empty) {
        connection.SetConnected(false);
        QFile::remove(WorkFolder::path(WorkFolder::databaseName()));
        return false;
    }
    if (takeCopy && schema == Schema::Complete) {
        // The paths are fixed now: the working folder may change while the copy runs.
        connection.runInBackground([database = WorkFolder::path(WorkFolder::databaseName()),
                                    copy = WorkFolder::path(WorkFolder::startupCopyName())] {
            refreshStartupCopy(database, copy);
        });
    }
    return true;
}

void setCreateParams(FDConnection &connection, const QString &file)
{
    connection.Params.Clear();
    connection.SetConnected(false);
    connection.Params.Add(QStringLiteral("DriverID=SQLite"));
    connection.Params.Add(QStringLiteral("database=") + file);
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
    removeLeftovers();
    if (exists(WorkFolder::databaseName()) && openExisting(connection, true))
        return {};
    if (exists(WorkFolder::startupCopyName())) {
        copyReplacing(WorkFolder::path(WorkFolder::startupCopyName()), WorkFolder::path(WorkFolder::databaseName()));
        if (openExisting(connection, false))
            return {};
    }

    // Created in one transaction under a name of its own, and moved into place only when complete
    // and closed (the journal's name follows the name the file was opened under): a start that
    // fails or is killed half-way leaves no "Zendok.db" without its account, which could never be
    // logged into; the next start simply creates it again.
    const QString name = QString::fromUtf8(WorkFolder::databaseName());
    const QString creating = creatingPath();
    const QString database = WorkFolder::path(WorkFolder::databaseName());
    setCreateParams(connection, name + creatingSuffix);
    try {
        connection.StartTransaction();
        createAndSeed(connection);
        connection.Commit();
        connection.SetConnected(false);
        // Never over a database that another start put there meanwhile.
        if (!QFile::rename(creating, database))
            throw DataError(QStringLiteral("无法把新建的数据库 %1 改名为 %2。")
                                .arg(QDir::toNativeSeparators(creating), QDir::toNativeSeparators(database)));
    } catch (...) {
        connection.Rollback();
        connection.SetConnected(false);
        QFile::remove(creating);
        setCreateParams(connection, name);
        throw;
    }
    // The next statement connects to the new file.
    setCreateParams(connection, name);
    return {true, QStringLiteral("初始用户：Admin 密码为：%1 ,注意大小写！").arg(Settings::adminPassword())};
}

}
