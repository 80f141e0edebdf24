// Private files: every file and folder the program makes is the owner's alone whatever the umask,
// decrypted scratch copies do not outlive their run, the key leaves the environment, and the cipher
// settings are the same on every connection.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStore.h"
#include "attachments/AttachmentStrip.h"
#include "platform/FDConnection.h"
#include "security/ProcessProtection.h"
#include "session/Settings.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

constexpr char environmentProbe[] = "ZENDOK_TEST_ENVIRON_PROBE";

// The mode bits of a file or folder (-1 when missing); a link is looked at, not followed.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

bool chmodTo(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Stores a non-picture attachment and opens it as a click on the strip does; returns the copy's path.
QString openAttachment(const QString &name, const QByteArray &content)
{
    FDConnection &connection = programSession().connection();
    connection.ExecSQL(QStringLiteral("insert into htxx(FID, biaoti) values(1, '书')"));
    connection.ExecSQL(
        QStringLiteral("insert into htfujian(htxxID, filename, leixing, pic, fujian) values(?, ?, ?, ?, ?)"),
        {connection.lastInsertRowId(), name, name.right(3), AttachmentStore::iconPreview(QImage()), content});
    QLabel entry;
    entry.setProperty("attachmentId", QString::number(connection.lastInsertRowId()));
    attachmentStrip(mainWindow())->imaClick(&entry);
    return QFileInfo(QDir(QStringLiteral("tmp")).absoluteFilePath(name)).absoluteFilePath();
}

// Sets the umask for one test and puts the previous one back.
class Umask {
public:
    explicit Umask(mode_t mask) : m_previous(::umask(mask)) {}
    ~Umask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (qEnvironmentVariableIsSet(environmentProbe))
            return; // the child of secretsLeaveTheStartingEnvironment: its environment is the test
        qunsetenv("ZENDOK_DB_KEY");
        qunsetenv("ZENDOK_ADMIN_PASSWORD");
        Settings::forget();
    }

    // With a umask that keeps nothing private: the database, its journal, the start-up copy, the
    // backup, the file kept at a restore, a re-encrypted database, the scratch folder, its record
    // and an opened attachment.
    void everyFileIsTheOwnersAlone()
    {
        Umask open(0);
        AppFixture app;
        app.start();
        QVERIFY(app.login());
        FDConnection &connection = programSession().connection();
        QCOMPARE(modeOf(app.folder.file("Zendok.db")), 0600);
        QCOMPARE(modeOf(app.folder.file("tmp")), 0700);
        QCOMPARE(modeOf(app.folder.file("tmp/.zendok-scratch")), 0600);

        connection.StartTransaction();
        connection.ExecSQL(QStringLiteral("insert into wldw(mingchen) values('in a transaction')"));
        QCOMPARE(modeOf(app.folder.file("Zendok.db-journal")), 0600);
        connection.Rollback();

        QCOMPARE(modeOf(openAttachment(QStringLiteral("notes.txt"), "decrypted")), 0600);
        action(mainWindow(), "beifen")->trigger();
        QCOMPARE(modeOf(app.folder.file("Zendok.bak")), 0600);
        app.dialogs.answers << Dialogs::Yes; // restore the backup
        action(mainWindow(), "huifu")->trigger();
        QCOMPARE(modeOf(app.folder.file("Zendok.db.before-restore")), 0600);
        QCOMPARE(modeOf(app.folder.file("Zendok.db")), 0600);

        endProgram(); // the next start takes the start-up copy
        beginProgram();
        app.start();
        programSession().connection().waitForBackgroundTask();
        QCOMPARE(modeOf(app.folder.file("Zendok.tmp")), 0600);
    }

    // Files that an older version left readable by all lose the rights of others when the program
    // opens or writes them.
    void existingFilesAreTightened()
    {
        AppFixture app;
        app.start();
        QVERIFY(app.login());
        action(mainWindow(), "beifen")->trigger();
        programSession().connection().Close();
        endProgram();
        for (const char *file : {"Zendok.db", "Zendok.bak"})
            QVERIFY(chmodTo(app.folder.file(file), 0644));
        QVERIFY(chmodTo(app.folder.file("tmp"), 0755));

        beginProgram();
        app.start();
        QVERIFY(app.login());
        QCOMPARE(modeOf(app.folder.file("Zendok.db")), 0600);
        QCOMPARE(modeOf(app.folder.file("tmp")), 0700);
        action(mainWindow(), "beifen")->trigger();
        QCOMPARE(modeOf(app.folder.file("Zendok.bak")), 0600);
    }

    // The copies of a run that crashed (or was closed at the login window) are removed at the next
    // start: the whole scratch folder when the program made it, only its own copies in a "tmp" of
    // the user's, where a file of the user's that has the attachment's name is never replaced.
    void scratchCopiesOfAnEarlierRunAreRemoved_data()
    {
        QTest::addColumn<bool>("usersFolder");
        QTest::newRow("the program's folder") << false;
        QTest::newRow("the user's folder") << true;
    }
    void scratchCopiesOfAnEarlierRunAreRemoved()
    {
        QFETCH(bool, usersFolder);
        AppFixture app;
        const QString scratch = app.folder.file("tmp");
        if (usersFolder) {
            QVERIFY(QDir().mkdir(scratch));
            for (const char *name : {"mine.txt", "report.pdf"}) {
                QFile file(QDir(scratch).filePath(QString::fromLatin1(name)));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("the user's");
            }
            QVERIFY(chmodTo(scratch, 0755));
        }
        app.start();
        QVERIFY(app.login());
        openAttachment(QStringLiteral("report.pdf"), "decrypted report");
        openAttachment(QStringLiteral("photo.png"), "decrypted photo");
        const QString copy = usersFolder ? QStringLiteral("report (2).pdf") : QStringLiteral("report.pdf");
        QCOMPARE(app.shell.opened.value(0), QUrl::fromLocalFile(QDir(scratch).filePath(copy)));
        QCOMPARE(QFile(QDir(scratch).filePath(copy)).size(), qint64(16));

        endProgram(); // a crash: nothing is cleaned up
        QVERIFY(QFile::exists(QDir(scratch).filePath(copy)));
        beginProgram();
        app.start();
        const QStringList left = QDir(scratch).entryList(QDir::Files | QDir::Hidden);
        if (usersFolder) {
            QCOMPARE(left, (QStringList{"mine.txt", "report.pdf"}));
            QCOMPARE(modeOf(scratch), 0755); // the user's folder keeps the user's mode
            QVERIFY(app.login());
            mainWindow()->close();
            QCOMPARE(QDir(scratch).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{"mine.txt", "report.pdf"}));
        } else {
            QCOMPARE(left, QStringList{".zendok-scratch"});
            QVERIFY(app.login());
            mainWindow()->close();
            QVERIFY(!QFileInfo::exists(scratch));
        }
    }

    // The secrets leave the environment once read: no program started later inherits them, and
    // the process cannot be inspected while the key is in memory.
    void secretsLeaveTheEnvironment()
    {
        qputenv("ZENDOK_DB_KEY", "Env-Key-Leaves");
        qputenv("ZENDOK_ADMIN_PASSWORD", "Env-Password-Leaves");
        AppFixture app;
        app.start();
        QVERIFY(app.login(QStringLiteral("Admin"), QStringLiteral("Env-Password-Leaves")));
        QVERIFY(!qEnvironmentVariableIsSet("ZENDOK_DB_KEY"));
        QVERIFY(!qEnvironmentVariableIsSet("ZENDOK_ADMIN_PASSWORD"));
        QProcess child;
        child.start(QStringLiteral("/usr/bin/env"), {});
        QVERIFY(child.waitForFinished());
        const QByteArray environment = child.readAllStandardOutput();
        QVERIFY(environment.contains("PATH="));
        // Only the secrets: a build may pass other ZENDOK_ names down (make's CMAKE_ARGS, for one).
        for (const char *secret :
             {"ZENDOK_DB_KEY", "ZENDOK_ADMIN_PASSWORD", "Env-Key-Leaves", "Env-Password-Leaves"})
            QVERIFY2(!environment.contains(secret), secret);
#ifdef Q_OS_LINUX
        QVERIFY(ProcessProtection::isProtected());
#endif
        QVERIFY(openSecondConnection(QStringLiteral("Env-Key-Leaves")));
    }

    // The kernel keeps the environment a process started with and shows it in /proc/<pid>/environ
    // to the end: once read, the secrets are overwritten there too. This program runs again as a
    // child started with the secrets, takes them as the program does and writes what its
    // /proc/self/environ holds then.
    void secretsLeaveTheStartingEnvironment()
    {
#ifndef Q_OS_LINUX
        QSKIP("/proc/self/environ is Linux's");
#endif
        if (const QString probe = qEnvironmentVariable(environmentProbe); !probe.isEmpty()) {
            Settings::takeFromEnvironment();
            QCOMPARE(Settings::databaseKey(), QStringLiteral("Key-In-Kernel-Copy"));
            QCOMPARE(Settings::adminPassword(), QStringLiteral("Password-In-Kernel-Copy"));
#ifdef Q_OS_LINUX
            // The program makes itself undumpable, which hands its /proc files to root; the probe
            // reads its own as the machine's administrator could.
            ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
#endif
            QFile environ(QStringLiteral("/proc/self/environ"));
            QVERIFY(environ.open(QIODevice::ReadOnly));
            QFile out(probe);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(environ.readAll());
            return;
        }
        QTemporaryDir folder;
        const QString written = folder.filePath(QStringLiteral("environ"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENDOK_DB_KEY"), QStringLiteral("Key-In-Kernel-Copy"));
        environment.insert(QStringLiteral("ZENDOK_ADMIN_PASSWORD"),
                           QStringLiteral("Password-In-Kernel-Copy"));
        environment.insert(QString::fromLatin1(environmentProbe), written);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("secretsLeaveTheStartingEnvironment"), QStringLiteral("-platform"),
                     QStringLiteral("offscreen")});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray seen = file.readAll();
        QVERIFY(seen.contains("PATH="));
        for (const char *secret :
             {"ZENDOK_DB_KEY", "ZENDOK_ADMIN_PASSWORD", "Key-In-Kernel-Copy", "Password-In-Kernel-Copy"})
            QVERIFY2(!seen.contains(secret), secret);
    }

    // The cipher settings in force on the program's connection and on any other are SQLCipher
    // 3.4's (SHA-1 key derivation with 64,000 rounds, SHA-1 page checks) with 4 KiB pages; SQLCipher
    // 4 would report its algorithm settings too.
    void cipherSettingsArePinned()
    {
        AppFixture app;
        app.start();
        auto second = openSecondConnection();
        for (FDConnection *connection : {&programSession().connection(), second.get()}) {
            QCOMPARE(scalar(*connection, "PRAGMA cipher_page_size").toInt(), 4096);
            QCOMPARE(scalar(*connection, "PRAGMA kdf_iter").toInt(), 64000);
            QCOMPARE(scalar(*connection, "PRAGMA fast_kdf_iter").toInt(), 2);
            QCOMPARE(scalar(*connection, "PRAGMA cipher_use_hmac").toInt(), 1);
            const QVariant hmac = scalar(*connection, "PRAGMA cipher_hmac_algorithm");
            QVERIFY(hmac.isNull() || hmac.toString() == u"HMAC_SHA1");
            const QVariant kdf = scalar(*connection, "PRAGMA cipher_kdf_algorithm");
            QVERIFY(kdf.isNull() || kdf.toString() == u"PBKDF2_HMAC_SHA1");
        }
    }

    // A file written with nothing but the key and the page size, that is with the library's own
    // defaults, opens through the program's connection: the pinned settings are those defaults.
    void fileOfTheLibrarysDefaultsOpens()
    {
        TempWorkFolder folder;
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(folder.file("Zendok.db")).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_key(db, "Wirmal.Qex", 10), SQLITE_OK);
        QCOMPARE(
            sqlite3_exec(
                db,
                "PRAGMA cipher_page_size = 4096; CREATE TABLE t(x); INSERT INTO t VALUES('plain defaults')",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
        QCOMPARE(scalar(*openSecondConnection(), "select x from t").toString(),
                 QStringLiteral("plain defaults"));
    }
};

QTEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
