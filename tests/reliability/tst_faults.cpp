// Faults from outside: a full disk, read-only files, the program killed half-way, and a damaged
// database file at start. In every case the user gets a clear message and nothing already stored
// is lost.
#include "session/DataFile.h"
#include "attachments/AttachmentStore.h"
#include "books/BookStore.h"
#include "exchange/AuthorExchange.h"
#include "exchange/Backup.h"
#include "exchange/CsvText.h"
#include "exchange/WorkbookImport.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString key = QStringLiteral("Wirmal.Qex");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.flush();
}

QByteArray digest(const QString &path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex();
}

// Every row of the tables that matter, as text: what "nothing lost" compares.
QStringList contents(FDConnection &connection)
{
    QStringList rows;
    for (const char *sql :
         {"select Id, mingchen, fuzheren, dianhua, dizhi, youbian, beizhu from wldw order by Id",
          "select Id, FID, hetongID, biaoti, beizhu from htxx order by Id",
          "select Id, htxxID, filename, length(fujian), hex(substr(fujian, 1, 64)) from htfujian order by Id",
          "select Id, PID, CAPTION from hetongfenname order by Id"}) {
        FDQuery query(&connection);
        query.Open(QString::fromLatin1(sql));
        for (; !query.Eof(); query.Next()) {
            QStringList values;
            for (int c = 0; c < query.FieldCount(); ++c)
                values.append(query.Fields(c).AsString());
            rows.append(values.join(u'|'));
        }
    }
    return rows;
}

QString integrity(FDConnection &connection)
{
    return connection.ExecSQLScalar(QStringLiteral("PRAGMA integrity_check")).toString();
}

// A CSV author file of `lines` authors after the header.
QByteArray authorFile(int lines, const QString &prefix)
{
    QString text =
        exchange::csvLine({QStringLiteral("mingchen"), QStringLiteral("fuzheren"), QStringLiteral("dianhua"),
                           QStringLiteral("dizhi"), QStringLiteral("youbian"), QStringLiteral("beizhu")}) +
        QStringLiteral("\r\n");
    for (int i = 1; i <= lines; ++i)
        text += exchange::csvLine({QStringLiteral("%1出版社%2").arg(prefix).arg(i),
                                   QStringLiteral("作者%1").arg(i), QStringLiteral("010-%1").arg(i),
                                   QStringLiteral("北京市某街%1号").arg(i),
                                   QStringLiteral("100%1").arg(i % 1000), QString(40, u'介')}) +
                QStringLiteral("\r\n");
    return exchange::encodeGb18030(text);
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool isRoot() { return ::geteuid() == 0; }

// A working folder for one case, made the current folder. As root it is a tmpfs of the given
// size, so the disk really fills up and really turns read-only; otherwise a plain folder, and the
// callers fall back to SQLite's page limit and to file modes.
class WorkDisk {
public:
    explicit WorkDisk(qint64 size) : m_previous(QDir::currentPath())
    {
        m_path = m_base.filePath(QStringLiteral("work"));
        QDir().mkpath(m_path);
        if (isRoot()) {
            const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0755";
            m_mounted =
                ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) == 0;
        }
        QDir::setCurrent(m_path);
    }
    ~WorkDisk()
    {
        QDir::setCurrent(m_previous);
        for (const QString &file : std::as_const(m_bound))
            ::umount2(QFile::encodeName(file).constData(), MNT_DETACH);
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        QFile(m_path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool small() const { return m_mounted; }
    QString file(const QString &name) const { return QDir(m_path).filePath(name); }
    QString outside(const QString &name) const { return m_base.filePath(name); } // not on the small disk

    // Writes a filler file until the disk is full, then gives back `leave` bytes.
    void fill(qint64 leave)
    {
        QFile filler(file(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray chunk(64 * 1024, 'x');
        qint64 written = 0;
        for (;;) {
            const qint64 n = filler.write(chunk);
            if (n <= 0)
                break;
            written += n;
        }
        filler.close();
        QVERIFY(filler.resize(std::max<qint64>(0, written - leave)));
    }

    // Makes the whole folder read-only: a read-only remount, or the folder's mode.
    bool makeFolderReadOnly()
    {
        if (m_mounted)
            return ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                           nullptr) == 0;
        return !isRoot() && QFile(m_path).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }

    // Makes one file read-only: a read-only bind mount over it, or the file's mode.
    bool makeFileReadOnly(const QString &name)
    {
        const QByteArray path = QFile::encodeName(file(name));
        if (isRoot()) {
            if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            m_bound.append(file(name));
            return ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
                   0;
        }
        return QFile(file(name)).setPermissions(QFile::ReadOwner);
    }

private:
    QTemporaryDir m_base;
    QString m_path;
    QString m_previous;
    bool m_mounted = false;
    QStringList m_bound;
};

std::unique_ptr<FDConnection> openDatabase()
{
    auto connection = std::make_unique<FDConnection>();
    DataFile::open(*connection);
    return connection;
}

void addAuthors(FDConnection &connection, int count)
{
    for (int i = 0; i < count; ++i)
        connection.ExecSQL(QStringLiteral("insert into wldw(mingchen, fuzheren, beizhu) values(?, ?, ?)"),
                           {QStringLiteral("已有出版社%1").arg(i), QStringLiteral("已有作者%1").arg(i),
                            QString(200, u'述')});
}

int addBook(FDConnection &connection)
{
    connection.ExecSQL(
        QStringLiteral("insert into htxx(FID, hetongID, biaoti, beizhu) values(1, 'B-1', '已有图书', ?)"),
        {QString(500, u'要')});
    return int(connection.lastInsertRowId());
}

// The kind of the failure, as the user reads it.
// Why an import did not bring in every row: its failure, or why it stopped.
QString problemOf(const Result<exchange::ImportReport> &result)
{
    return result ? result->stopReason : result.error();
}

// The rows an import says it kept; a failed one stored nothing.
int keptBy(const Result<exchange::ImportReport> &result) { return result ? result->count : 0; }

bool saysDiskFull(const QString &message)
{
    return message.contains(QStringLiteral("磁盘空间不足")) ||
           message.contains(QStringLiteral("No space left"));
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { qunsetenv("ZENDOK_DB_KEY"); }

    // The disk fills up in the middle of a write. The write reports it, nothing committed before
    // is lost, the file stays sound, and what the program says it kept is what the file holds.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("book save") << "save";
        QTest::newRow("author import") << "import";
        QTest::newRow("workbook import") << "workbook";
        QTest::newRow("attachment") << "attachment";
        QTest::newRow("backup") << "backup";
    }
    void fullDisk()
    {
        QFETCH(QString, operation);
        WorkDisk disk(6 * 1024 * 1024);
        if (!disk.small() && operation == u"backup")
            QSKIP("a full disk for a file copy needs a small file system (root and tmpfs)");
        auto connection = openDatabase();
        addAuthors(*connection, 30);
        const int book = addBook(*connection);
        QByteArray goodBackup;
        if (operation == u"backup") {
            exchange::backupDatabase(*connection, disk.file(QStringLiteral("Zendok.bak")));
            goodBackup = readFile(disk.file(QStringLiteral("Zendok.bak")));
            // A database larger than the space left.
            connection->ExecSQL(
                QStringLiteral("insert into htfujian(htxxID, filename, fujian) values(?, 'big.bin', ?)"),
                {book, randomBytes(512 * 1024, 7)});
        }
        const QStringList before = contents(*connection);
        const QString csv = disk.outside(QStringLiteral("authors.csv"));
        QVERIFY(writeFile(csv, authorFile(3000, QStringLiteral("新"))));
        const QString bigFile = disk.outside(QStringLiteral("scan.bin"));
        QVERIFY(writeFile(bigFile, randomBytes(400 * 1024, 3)));

        if (disk.small()) {
            disk.fill(16 * 1024);
        } else {
            const qint64 pages = connection->ExecSQLScalar(QStringLiteral("PRAGMA page_count")).toLongLong();
            connection->ExecSQL(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2));
        }

        QString message;
        int kept = 0; // rows the operation says it kept
        if (operation == u"save") {
            FDQuery query(connection.get());
            BookStore::Book book;
            book.categoryId = 1;
            book.values = {{QStringLiteral("biaoti"), QStringLiteral("新书")},
                           {QStringLiteral("beizhu"), QString(100000, u'长')}};
            try {
                BookStore::save(query, book, std::nullopt, 1, QDate(2024, 5, 6));
                QFAIL("the save reported success on a full disk");
            } catch (const DataError &e) {
                message = e.message();
            }
        } else if (operation == u"import") {
            FDQuery query(connection.get());
            const Result<exchange::ImportReport> result = exchange::SaveToDB(query, csv);
            QVERIFY(!result || !result->complete());
            message = problemOf(result);
            kept = keptBy(result);
        } else if (operation == u"workbook") {
            const Result<exchange::ImportReport> result = exchange::importAuthorsFromWorkbook(
                *connection, testData(QStringLiteral("workbooks/authors.xlsx")));
            if (disk.small() && result && result->complete())
                QSKIP("the workbook's rows fitted into the space left");
            QVERIFY(!result || !result->complete());
            message = problemOf(result);
            kept = keptBy(result);
        } else if (operation == u"attachment") {
            const Result<AttachmentStore::StoredFile> result = AttachmentStore::LoadFileToDB(
                *connection, bigFile, QStringLiteral("1000"), QStringLiteral("800"), book);
            QVERIFY(!result.ok());
            message = result.error();
        } else if (operation == u"backup") {
            try {
                exchange::backupDatabase(*connection, disk.file(QStringLiteral("Zendok.bak")));
                QFAIL("the backup reported success on a full disk");
            } catch (const DataError &e) {
                message = e.message();
            }
            QCOMPARE(readFile(disk.file(QStringLiteral("Zendok.bak"))), goodBackup);
            exchange::checkDatabaseFile(disk.file(QStringLiteral("Zendok.bak")), key);
        }
        QVERIFY2(saysDiskFull(message), qPrintable(message));
        QVERIFY(!connection->InTransaction());
        connection.reset();

        // The disk is still full: opening needs no space, and every committed row is there.
        auto reader = openSecondConnection(key);
        QCOMPARE(integrity(*reader), QStringLiteral("ok"));
        const QStringList after = contents(*reader);
        QCOMPARE(after.mid(0, before.size()), before);
        QCOMPARE(after.size(), before.size() + kept);
    }

    // A database file that cannot be written: it opens, every write says why it failed, and the
    // file is not changed. The same for a working folder that cannot be written at all.
    void readOnly_data()
    {
        QTest::addColumn<bool>("wholeFolder");
        QTest::newRow("read-only database file") << false;
        QTest::newRow("read-only working folder") << true;
    }
    void readOnly()
    {
        QFETCH(bool, wholeFolder);
        WorkDisk disk(8 * 1024 * 1024);
        {
            auto connection = openDatabase();
            addAuthors(*connection, 5);
            addBook(*connection);
        }
        const QByteArray stored = readFile(disk.file(QStringLiteral("Zendok.db")));
        const bool readOnly =
            wholeFolder ? disk.makeFolderReadOnly() : disk.makeFileReadOnly(QStringLiteral("Zendok.db"));
        if (!readOnly)
            QSKIP("cannot make the folder or file read-only here");

        auto connection = openDatabase(); // the start: copy (may fail) and open
        const QStringList before = contents(*connection);
        QCOMPARE(before.size(), 5 + 1 + 9);

        QStringList messages;
        {
            FDQuery query(connection.get());
            BookStore::Book book;
            book.values.insert(QStringLiteral("biaoti"), QStringLiteral("新书"));
            try {
                BookStore::save(query, book, std::nullopt, 1, QDate(2024, 5, 6));
                QFAIL("a save into a read-only database reported success");
            } catch (const DataError &e) {
                messages.append(e.message());
            }
            const QString csv = disk.outside(QStringLiteral("authors.csv"));
            QVERIFY(writeFile(csv, authorFile(10, QStringLiteral("新"))));
            const Result<exchange::ImportReport> imported = exchange::SaveToDB(query, csv);
            QVERIFY(!imported || !imported->complete());
            QCOMPARE(keptBy(imported), 0);
            messages.append(problemOf(imported));
            for (const QString &message : std::as_const(messages))
                QVERIFY2(message.contains(QStringLiteral("只读")), qPrintable(message));
        }
        QCOMPARE(contents(*connection), before);
        connection.reset();
        QCOMPARE(readFile(disk.file(QStringLiteral("Zendok.db"))), stored);
    }

    // Killed with SIGKILL while an import has written part of its rows into the file: the file
    // opens with the key and is sound, and the import's rows are all there or none.
    void killedDuringImport()
    {
        TempWorkFolder folder;
        {
            auto connection = openDatabase();
            addAuthors(*connection, 10);
        }
        const int lines = 20000;
        QVERIFY(
            writeFile(folder.file(QStringLiteral("authors.csv")), authorFile(lines, QStringLiteral("导入"))));

        QProcess helper;
        helper.setWorkingDirectory(folder.path());
        helper.start(QStringLiteral(ZENDOK_FAULT_HELPER),
                     {QStringLiteral("import"), folder.file(QStringLiteral("authors.csv")),
                      QString::number(lines / 2)});
        QVERIFY(helper.waitForStarted());
        QByteArray said;
        while (!said.contains("paused") && helper.state() == QProcess::Running)
            if (helper.waitForReadyRead(240000))
                said += helper.readAllStandardOutput();
        QVERIFY2(said.contains("paused"), said.constData());
        // Half-way: the transaction is open and its pages have reached the file.
        QVERIFY(QFile::exists(folder.file(QStringLiteral("Zendok.db-journal"))));
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished());
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        // The next start rolls the journal back before it takes the start-up copy, so the copy is
        // a whole database too (the file alone, without its journal, holds half an import).
        openDatabase();
        for (const char *file : {"Zendok.db", "Zendok.tmp"}) {
            FDConnection reader;
            reader.Params.Add(QStringLiteral("Database=") + QLatin1StringView(file));
            reader.Params.Add(QStringLiteral("Password=") + key);
            QCOMPARE(integrity(reader), QStringLiteral("ok"));
            QCOMPARE(reader.ExecSQLScalar(QStringLiteral("select count(*) from wldw")).toInt(), 10);
        }
        // The same import left to finish keeps every row.
        QProcess again;
        again.setWorkingDirectory(folder.path());
        again.start(QStringLiteral(ZENDOK_FAULT_HELPER),
                    {QStringLiteral("import"), folder.file(QStringLiteral("authors.csv"))});
        QVERIFY(again.waitForFinished(600000));
        QCOMPARE(again.exitCode(), 0);
        auto reader = openSecondConnection(key);
        QCOMPARE(integrity(*reader), QStringLiteral("ok"));
        QCOMPARE(reader->ExecSQLScalar(QStringLiteral("select count(*) from wldw")).toInt(), 10 + lines);
    }

    // Killed with SIGKILL while the backup copy is being written: the last good "Zendok.bak" is
    // still there byte for byte, and the database is sound.
    void killedDuringBackup()
    {
        TempWorkFolder folder;
        const QString backup = folder.file(QStringLiteral("Zendok.bak"));
        {
            auto connection = openDatabase();
            addAuthors(*connection, 10);
            const int book = addBook(*connection);
            exchange::backupDatabase(*connection, backup);
            // Large enough that the copy takes a while.
            const QByteArray blob = randomBytes(4 * 1024 * 1024, 11);
            for (int i = 0; i < 24; ++i)
                connection->ExecSQL(
                    QStringLiteral("insert into htfujian(htxxID, filename, fujian) values(?, ?, ?)"),
                    {book, QStringLiteral("scan%1.bin").arg(i), blob});
        }
        QByteArray goodBackup = digest(backup);

        bool killedHalfway = false;
        for (int attempt = 0; attempt < 5 && !killedHalfway; ++attempt) {
            addAuthors(*openDatabase(), 1); // the database now differs from the last backup
            const QByteArray database = digest(folder.file(QStringLiteral("Zendok.db")));
            QProcess helper;
            helper.setWorkingDirectory(folder.path());
            helper.start(QStringLiteral(ZENDOK_FAULT_HELPER), {QStringLiteral("backup")});
            QVERIFY(helper.waitForStarted());
            QByteArray said;
            while (!said.contains("ready") && helper.state() == QProcess::Running)
                if (helper.waitForReadyRead(240000))
                    said += helper.readAllStandardOutput();
            QVERIFY2(said.contains("ready"), said.constData());
            // Watch the helper's open files for the new copy and kill it as soon as it is there.
            const QString fds = QStringLiteral("/proc/%1/fd").arg(helper.processId());
            while (!killedHalfway && !helper.waitForFinished(1)) {
                for (const QFileInfo &fd :
                     QDir(fds).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
                    const QString target = fd.symLinkTarget();
                    if (!target.startsWith(folder.path()) || target.contains(QStringLiteral("Zendok.db")))
                        continue;
                    // The new copy is open: being written or flushed, not yet in place of the last one.
                    ::kill(pid_t(helper.processId()), SIGKILL);
                    killedHalfway = true;
                    break;
                }
            }
            if (helper.state() != QProcess::NotRunning)
                QVERIFY(helper.waitForFinished());
            QVERIFY2(killedHalfway || helper.exitCode() == 0, helper.readAllStandardError().constData());
            // The last good backup, or (finished, or killed between putting the new one in place
            // and closing it) the complete new one: never anything in between.
            const QByteArray now = digest(backup);
            QVERIFY(now == goodBackup || now == database);
            QVERIFY(killedHalfway || now == database);
            goodBackup = now;
        }
        QVERIFY2(killedHalfway, "the backup finished before it could be killed");

        exchange::checkDatabaseFile(backup, key);
        auto reader = openSecondConnection(key);
        QCOMPARE(integrity(*reader), QStringLiteral("ok"));
        QCOMPARE(reader->ExecSQLScalar(QStringLiteral("select count(*) from htfujian")).toInt(), 24);
    }

    // Killed with SIGKILL while the very first start creates and seeds the database: the next start
    // still gives a catalogue that can be logged into, and the start-up copy taken later is a whole
    // database too, so deleting "Zendok.db" brings the catalogue back instead of an empty file.
    void killedDuringFirstStart()
    {
        TempWorkFolder folder;
        bool killedHalfway = false;
        for (int attempt = 0; attempt < 5 && !killedHalfway; ++attempt) {
            for (const QString &file : QDir(folder.path()).entryList(QDir::Files))
                QVERIFY(QFile::remove(folder.file(file))); // a first start again
            QProcess helper;
            helper.setWorkingDirectory(folder.path());
            helper.start(QStringLiteral(ZENDOK_FAULT_HELPER), {QStringLiteral("start")});
            QVERIFY(helper.waitForStarted());
            // Killed as soon as it holds a file of the working folder open: the database being made.
            const QString fds = QStringLiteral("/proc/%1/fd").arg(helper.processId());
            bool killed = false;
            while (!killed && !helper.waitForFinished(1)) {
                for (const QFileInfo &fd :
                     QDir(fds).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
                    if (fd.symLinkTarget().startsWith(folder.path())) {
                        ::kill(pid_t(helper.processId()), SIGKILL);
                        killed = true;
                        break;
                    }
                }
            }
            if (helper.state() != QProcess::NotRunning)
                QVERIFY(helper.waitForFinished());
            // Only a kill before the start was over ("ready") is a kill during the creation.
            killedHalfway = killed && !helper.readAllStandardOutput().contains("ready");
        }
        QVERIFY2(killedHalfway, "the first start finished before it could be killed");

        auto adminAccounts = [](FDConnection &connection) {
            try {
                return connection
                    .ExecSQLScalar(QStringLiteral("select count(*) from user where yonghu = 'Admin'"))
                    .toInt();
            } catch (const DataError &e) {
                qWarning("%s", qPrintable(e.message())); // a file without the account table
                return -1;
            }
        };
        for (int start = 0; start < 2; ++start) { // the second start takes the start-up copy
            auto connection = openDatabase();
            QCOMPARE(adminAccounts(*connection), 1);
            QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("Zendok.db?*")}, QDir::Files),
                     QStringList());
        }
        FDConnection copy;
        copy.Params.Add(QStringLiteral("Database=Zendok.tmp"));
        copy.Params.Add(QStringLiteral("Password=") + key);
        QCOMPARE(adminAccounts(copy), 1);
        copy.Close();
        QVERIFY(QFile::remove(folder.file(QStringLiteral("Zendok.db"))));
        auto restored = openDatabase();
        QCOMPARE(adminAccounts(*restored), 1);
    }

    // "Zendok.db" replaced by something that is not our database: the start fails with a clear
    // message, the file is left as it is, and "Zendok.tmp" keeps the last good copy.
    void damagedDatabaseAtStart_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated copy") << "truncated";
        QTest::newRow("random bytes") << "random";
        QTest::newRow("plain SQLite file") << "plain";
    }
    void damagedDatabaseAtStart()
    {
        QFETCH(QString, damage);
        TempWorkFolder folder;
        const QString database = folder.file(QStringLiteral("Zendok.db"));
        const QString copy = folder.file(QStringLiteral("Zendok.tmp"));
        {
            auto connection = openDatabase();
            addAuthors(*connection, 40);
            addBook(*connection);
        }
        openDatabase(); // the second start takes the start-up copy
        const QByteArray good = readFile(copy);
        QCOMPARE(good, readFile(database));

        QByteArray damaged;
        if (damage == u"truncated") {
            damaged = good.left(good.size() / 2);
        } else if (damage == u"random") {
            damaged = randomBytes(good.size(), 5);
        } else {
            QVERIFY(QFile::remove(database));
            FDConnection plain; // no key: an ordinary SQLite file with the same tables
            plain.Params.Add(QStringLiteral("Database=Zendok.db"));
            for (const QString &statement : DataFile::createStatements())
                plain.ExecSQL(statement);
            plain.Close();
            damaged = readFile(database);
        }
        QVERIFY(writeFile(database, damaged));

        FDConnection connection;
        try {
            DataFile::open(connection);
            QFAIL("a damaged database opened");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("Zendok.db")), qPrintable(e.message()));
        }
        QVERIFY(!connection.Connected());
        QCOMPARE(readFile(database), damaged);
        QCOMPARE(readFile(copy), good);
    }

    // A change of the database password killed at any point leaves the database whole under the
    // old password or the new one, and its start-up copy as well; the next start opens it with
    // the password it is under and removes the half-made file.
    void killedDuringPasswordChange_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("databaseNew");
        QTest::addColumn<bool>("copyNew");
        QTest::newRow("writing the new file") << "export" << false << false;
        QTest::newRow("before the start-up copy") << "copy" << false << false;
        QTest::newRow("before the rename") << "rename" << false << true;
        QTest::newRow("after the rename") << "done" << true << true;
    }
    void killedDuringPasswordChange()
    {
        QFETCH(QString, stage);
        QFETCH(bool, databaseNew);
        QFETCH(bool, copyNew);
        const QString newKey = QStringLiteral("新的 password");
        TempWorkFolder folder;
        QStringList before;
        {
            auto connection = openDatabase();
            addAuthors(*connection, 10);
            const int book = addBook(*connection);
            // Large enough that the export reports its progress before it ends.
            const QByteArray blob = randomBytes(4 * 1024 * 1024, 7);
            for (int i = 0; i < 8; ++i)
                connection->ExecSQL(
                    QStringLiteral("insert into htfujian(htxxID, filename, fujian) values(?, ?, ?)"),
                    {book, QStringLiteral("scan%1.bin").arg(i), blob});
            before = contents(*connection);
        }
        openDatabase(); // the start-up copy, under the old key

        QProcess helper;
        helper.setWorkingDirectory(folder.path());
        helper.start(QStringLiteral(ZENDOK_FAULT_HELPER), {QStringLiteral("rekey"), newKey, stage});
        QVERIFY(helper.waitForFinished(240000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        if (stage == u"export")
            QVERIFY(QFile::exists(folder.file(QStringLiteral("Zendok.db.rekey"))));

        for (const auto &[file, isNew] :
             {std::pair{"Zendok.db", databaseNew}, std::pair{"Zendok.tmp", copyNew}}) {
            FDConnection reader;
            reader.Params.Add(QStringLiteral("Database=") + QLatin1StringView(file));
            reader.Params.Add(QStringLiteral("Password=") + (isNew ? newKey : key));
            QCOMPARE(integrity(reader), QStringLiteral("ok"));
            QCOMPARE(contents(reader), before);
        }
        FDConnection start;
        const DataFile::OpenResult opened =
            DataFile::open(start, [&](const QString &, const DatabaseKey::Opens &opens) {
                return opens(newKey) ? std::optional<QString>(newKey) : std::nullopt;
            });
        QVERIFY(!opened.gaveUp);
        QCOMPARE(contents(start), before);
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("Zendok.db.rekey"))));
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
