#include "session/DataFile.h"
#include "platform/DataError.h"
#include "platform/DatabasePath.h"
#include "platform/FDConnection.h"
#include "platform/FileCopy.h"
#include "platform/PrivateFiles.h"
#include "security/DatabaseRekey.h"
#include "security/PasswordHash.h"
#include "session/Settings.h"
#include "session/WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace DataFile {
namespace {

bool exists(const char *name) { return QFileInfo::exists(WorkFolder::path(name)); }

// The database is created under this name and moved into place once it holds its tables and the
// first account: a start killed half-way leaves no "Zendok.db" that could be taken for a real one.
const QString creatingSuffix = QStringLiteral(".new");
QString creatingPath() { return WorkFolder::path(WorkFolder::databaseName()) + creatingSuffix; }

// The new file of a password change killed before its rename: kept until the database opened,
// since it tells the start that the database may be under the old password (openWithPassword).
void removeUnfinishedRekey()
{
    const QString rekeyed = DatabaseRekey::unfinishedPath(WorkFolder::path(WorkFolder::databaseName()));
    QFile::remove(rekeyed);
    QFile::remove(rekeyed + QStringLiteral("-journal"));
}

// Files a start, a restore, a change of password or a copy killed half-way leaves behind; none
// holds anything that is not kept elsewhere (the database being created holds only the seed, a
// pending restore is a copy of the backup, a re-encrypted file is a copy of the database, a copy
// cut short is of no use). Copies are written beside their target under the target's name and six
// letters or digits (or ".new", as older versions did).
void removeLeftovers()
{
    const QString database = WorkFolder::path(WorkFolder::databaseName());
    const QString creating = creatingPath();
    QFile::remove(creating);
    QFile::remove(creating + QStringLiteral("-journal"));
    removeUnfinishedRestore(database);
    QFile::remove(WorkFolder::path(WorkFolder::startupCopyName()) + QStringLiteral(".new"));
    static const QRegularExpression copyCutShort(QStringLiteral("^Zendok\\.(db|tmp|bak)\\.[A-Za-z0-9]{6}$"));
    for (const QString &name : QDir::current().entryList(QDir::Files | QDir::Hidden))
        if (copyCutShort.match(name).hasMatch())
            QFile::remove(QDir::current().absoluteFilePath(name));
}

void setOpenParams(FDConnection &connection, const QString &key)
{
    connection.Params.Clear();
    connection.SetConnected(false);
    connection.Params.Add(QStringLiteral("DriverID=SQLite"));
    connection.Params.Add(QStringLiteral("Database=Zendok.db"));
    connection.Params.Add(QStringLiteral("Password=") + key);
}

// A copy with replacement whose failure is ignored, as the start-up needs. The copy appears only
// when complete: one that fails (a full disk) leaves the previous file in place.
void copyQuietly(const QString &from, const QString &to)
{
    try {
        PrivateFiles::copy(from, to);
    } catch (const DataError &) {
    }
}

const QStringList &tableNames()
{
    static const QStringList names{QStringLiteral("hetongfenname"), QStringLiteral("user"),
                                   QStringLiteral("wldw"), QStringLiteral("htxx"),
                                   QStringLiteral("htfujian")};
    return names;
}

enum class Schema { Empty, Partial, Complete };

Schema schemaOf(FDConnection &connection)
{
    if (connection.ExecSQLScalar(QStringLiteral("select count(*) from sqlite_master")).toInt() == 0)
        return Schema::Empty;
    const int ours =
        connection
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
// It is taken in the background beside the program's statements, piece by piece under short read
// transactions of its own, starting again when a commit comes between two pieces: the login's
// statements never wait for the copy, a write waits for one piece at most, and the copy is the
// database as one commit left it. Closing the connection waits for it.
bool openExisting(FDConnection &connection, const QString &key, bool takeCopy)
{
    setOpenParams(connection, key);
    connection.SetConnected(true);
    const Schema schema = schemaOf(connection);
    if (schema == Schema::Empty) {
        connection.SetConnected(false);
        QFile::remove(WorkFolder::path(WorkFolder::databaseName()));
        return false;
    }
    if (takeCopy && schema == Schema::Complete) {
        // The paths are fixed now: the working folder may change while the copy runs.
        connection.runInBackground(
            [database = WorkFolder::path(WorkFolder::databaseName()),
             copy = WorkFolder::path(WorkFolder::startupCopyName()), key] {
                // One that fails (a full disk) leaves the last good copy; the start goes on without a word.
                (void)maintenance::copyLiveDatabase(database, key, copy);
            },
            false);
    }
    return true;
}

// The database does not open with the key. A file that may be ours under a password of the
// owner's is opened with the password the user gives; anything else (a damaged file, no database,
// no asker) is the error it was. Never is a file that only needs its password taken for a damaged
// one: when the start-up copy opens with the key and the database does not, the database is
// probably damaged, and the user is told so (the copy is not put over it behind their back) -
// unless a password change was cut short between replacing the copy and replacing the database
// (its new file is still there): the copy is then under the new key and the database under the
// old one, whose password is asked for.
// What openExisting() returned; nothing when the user gave up.
std::optional<bool> openWithPassword(FDConnection &connection, const QString &key,
                                     const DatabaseKey::Ask &ask, bool passwordChangeCut)
{
    const QString database = WorkFolder::path(WorkFolder::databaseName());
    const QString copy = WorkFolder::path(WorkFolder::startupCopyName());
    if (!ask || !DatabaseKey::mayBeEncrypted(database) ||
        DatabaseKey::check(database, key) != DatabaseKey::Check::NotOpening)
        throw; // the error of the open, which the caller is handling
    if (!passwordChangeCut && QFileInfo::exists(copy) &&
        DatabaseKey::check(copy, key) == DatabaseKey::Check::Opens)
        throw DataError(QStringLiteral(
            "数据库文件 Zendok.db 无法打开，而启动副本 Zendok.tmp 可以打开：Zendok.db 可能已损坏。\n"
            "启动副本是上次启动时的数据库。要用它恢复，请关闭程序，把 Zendok.db 移到别处，再启动程序。"));
    const std::optional<QString> opening =
        ask(QString::fromUtf8(WorkFolder::databaseName()),
            [&database](const QString &typed) { return DatabaseKey::keyOpening(database, typed); });
    if (!opening)
        return std::nullopt;
    return openExisting(connection, *opening, true);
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

    struct Category {
        const char *parent;
        const char *caption;
    };
    static const Category seed[] = {
        {"0", "网络小说"}, {"0", "经典文学"}, {"0", "动漫幽默"}, {"0", "计算机网络"}, {"0", "旅游摄影"},
        {"0", "教育教学"}, {"0", "其他"},     {"1", "言情小说"}, {"4", "软件编程"},
    };
    int n = 0;
    for (const Category &c : seed) {
        const QString sql = n++ < 3
                                ? QStringLiteral("insert into hetongfenname( PID, CAPTION) values(:1, :2)")
                                : QStringLiteral("insert into hetongfenname(PID, CAPTION) values(:1, :2)");
        connection.ExecSQL(sql, {QString::fromUtf8(c.parent), QString::fromUtf8(c.caption)});
    }
    connection.ExecSQL(
        QStringLiteral("insert into user(yonghu, zhiwei,passw) values(:1, :2, :3)"),
        {QStringLiteral("Admin"), QStringLiteral("管理员"), PasswordHash::hash(Settings::adminPassword())});
}

} // namespace

// Text columns are declared varchar(n): a declared type "string(n)" would give them numeric affinity,
// and SQLite would then store "007" as 7 and "010-" style numbers without their leading zeros.
const QStringList &createStatements()
{
    static const QStringList statements{
        QStringLiteral("CREATE TABLE hetongfenname (Id integer PRIMARY KEY AUTOINCREMENT,PID integer,CAPTION "
                       "varchar(10))"),
        QStringLiteral("CREATE TABLE user (Id\tinteger PRIMARY KEY "
                       "AUTOINCREMENT,yonghu\tvarchar(50),zhiwei\tvarchar(50),"
                       "passw\tvarchar(50),beizhu\tTEXT )"),
        QStringLiteral("CREATE TABLE wldw (Id integer PRIMARY KEY AUTOINCREMENT,mingchen "
                       "varchar(50),fuzheren\tvarchar(50),"
                       "dianhua\tvarchar(12),dizhi\tvarchar(50),youbian\tvarchar(10),beizhu\tTEXT)"),
        QStringLiteral(
            "CREATE TABLE htxx (Id\tinteger PRIMARY KEY AUTOINCREMENT,FID integer,hetongID varchar(50),"
            "biaoti\tvarchar(50),qddate varchar(50),jsdate\tvarchar(50),date\tvarchar(50),userid\tINTEGER,"
            "jine REAL,leixin INTEGER,jiafang varchar(50),yifang\tvarchar(50),weizhi "
            "varchar(50),beizhu\tTEXT )"),
        QStringLiteral(
            "CREATE TABLE htfujian (Id integer PRIMARY KEY AUTOINCREMENT,htxxID integer,filename varchar(50),"
            "leixing varchar(10),pic BLOB,fujian BLOB)"),
    };
    return statements;
}

OpenResult open(FDConnection &connection, const DatabaseKey::Ask &askPassword)
{
    removeLeftovers();
    const bool passwordChangeCut =
        QFileInfo::exists(DatabaseRekey::unfinishedPath(WorkFolder::path(WorkFolder::databaseName())));
    const QString key = Settings::databaseKey();
    if (exists(WorkFolder::databaseName())) {
        bool opened = false;
        try {
            opened = openExisting(connection, key, true);
        } catch (const DataError &) {
            const std::optional<bool> withPassword =
                openWithPassword(connection, key, askPassword, passwordChangeCut);
            if (!withPassword)
                return {.gaveUp = true};
            opened = *withPassword;
        }
        if (opened) {
            removeUnfinishedRekey();
            return {};
        }
    }
    removeUnfinishedRekey(); // no database to open: nothing it could tell
    if (exists(WorkFolder::startupCopyName())) {
        // The copy is put in place only with the key it opens with, asked for when it is not the
        // configured one.
        const QString copy = WorkFolder::path(WorkFolder::startupCopyName());
        QString copyKey = key;
        if (askPassword && DatabaseKey::check(copy, key) == DatabaseKey::Check::NotOpening &&
            DatabaseKey::mayBeEncrypted(copy)) {
            const std::optional<QString> opening =
                askPassword(QString::fromUtf8(WorkFolder::startupCopyName()),
                            [&copy](const QString &typed) { return DatabaseKey::keyOpening(copy, typed); });
            if (!opening)
                return {.gaveUp = true};
            copyKey = *opening;
        }
        copyQuietly(copy, WorkFolder::path(WorkFolder::databaseName()));
        if (openExisting(connection, copyKey, false))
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
