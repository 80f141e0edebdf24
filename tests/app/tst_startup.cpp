/*
 * Drives the program's start-up from end to end through AppFixture: creating the windows, making
 * or reusing the encrypted database in a work folder, restoring it from the start-up copy,
 * removing leftovers and logging in. Each test builds a fixture and calls start(), then inspects
 * the shared windows, programSession()'s connection and the dialogs the fixture recorded.
 * openSecondConnection gives an independent view of the same file. A test that simulates a new run
 * calls endProgram() and then beginProgram() before start() again, because the windows are shared
 * between fixtures. init() clears the key and password overrides and the cached settings before
 * every test, so no test inherits another's key.
 */
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/formshuju.h"
#include "attachments/Formfujian.h"
#include "platform/DataError.h"
#include "platform/FDQuery.h"
#include "security/PasswordHash.h"
#include "session/DataFile.h"
#include "session/Settings.h"
#include "support/TestSupport.h"
#include "users/Formpassedit.h"
#include "widgets/GradientPanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

namespace {
// The message shown once, when a new database is seeded with the default administrator. Tests
// count it to tell a first start from a later one.
const QString firstStartMessage = QStringLiteral("初始用户：Admin 密码为：580917 ,注意大小写！");

// Returns the whole file, or an empty array when it cannot be opened. A comparison against a
// missing file therefore sees empty bytes instead of failing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and before each data row, so every fixture starts from the
    // default key, the default password and freshly read settings.
    void init()
    {
        qunsetenv("ZENDOK_DB_KEY");
        qunsetenv("ZENDOK_ADMIN_PASSWORD");
        Settings::forget();
    }

    void windowsAreCreatedInOrderAndOnlyLoginShows()
    {
        AppFixture app;
        // All five windows exist before start() is called. The loop checks the object name and
        // title at the same index in the three lists.
        const QList<QWidget *> windows{loginWindow(), mainWindow(), passwordWindow(), dataModule(),
                                       pictureViewer()};
        const QStringList names{"login", "main", "passedit", "shuju", "fujian"};
        const QStringList captions{"登录界面", "电子图书管理软件", "密码修改", "数据中心", "附件管理"};
        for (int i = 0; i < windows.size(); ++i) {
            QVERIFY(windows[i]);
            QCOMPARE(windows[i]->objectName(), names[i]);
            QCOMPARE(windows[i]->windowTitle(), captions[i]);
        }
        // The data module is bound to the login window's connection before anything opens it.
        QCOMPARE(dataModule()->FDQuery1->Connection(), &programSession().connection());
        // Binding the query does not open anything: the connection stays closed until start().
        QVERIFY(!programSession().connection().Connected());

        app.start();
        QVERIFY(loginWindow()->isVisible());
        for (QWidget *w : {static_cast<QWidget *>(mainWindow()), static_cast<QWidget *>(passwordWindow()),
                           static_cast<QWidget *>(dataModule()), static_cast<QWidget *>(pictureViewer())})
            QVERIFY(!w->isVisible());
        QCOMPARE(loginWindow()->Label2->text(), QStringLiteral("墨屿私密电子书管理软件"));
        QCOMPARE(loginWindow()->findChild<QLabel *>("RzStatusPane4")->text(), QStringLiteral("版本：V1.01"));
        const QStringList panes{"RzStatusPane1", "RzStatusPane2", "RzStatusPane3", "RzStatusPane4"};
        // QTRY_COMPARE keeps processing events and re-evaluates until the result is the empty
        // string, so it can pass only after later layout passes.
        QTRY_COMPARE(cutStatusPanes(loginWindow(), panes), QString());
        // Centred on its screen.
        const QPoint offCentre =
            loginWindow()->frameGeometry().center() - loginWindow()->screen()->availableGeometry().center();
        // Allows at most 4 pixels of total offset between the frame centre and the centre of the
        // available area. For example, an offset of (3,1) gives 4 and passes, while (3,2) gives 5
        // and fails; on failure the x,y offset is printed.
        QVERIFY2(offCentre.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
        QCOMPARE(loginWindow()->Edit1->text(), QStringLiteral("Admin"));
        QCOMPARE(loginWindow()->Edit2->echoMode(), QLineEdit::Password);
        // start() also leaves a tmp directory in the work folder.
        QVERIFY(QFileInfo(app.folder.file("tmp")).isDir());

        // login() without arguments succeeds for the seeded account, which then reads as account
        // 1.
        QVERIFY(app.login());
        QVERIFY(mainWindow()->isVisible());
        QVERIFY(!loginWindow()->isVisible());
        QCOMPARE(programSession().account(), 1);
        QCOMPARE(programSession().accountName(), QStringLiteral("Admin"));
    }

    void firstStartCreatesEncryptedSeededFile()
    {
        AppFixture app;
        app.start();
        // Exactly one dialog is shown, and it is the first-start message.
        QCOMPARE(app.dialogs.count(firstStartMessage), 1);
        QCOMPARE(app.dialogs.shown.size(), 1);
        QVERIFY(QFile::exists(app.folder.file("Zendok.db")));
        // A first start takes no start-up copy; only a later start does, as the next tests check.
        QVERIFY(!QFile::exists(app.folder.file("Zendok.tmp")));
        // The file does not begin with the plain SQLite header, so its content on disk is not
        // plain SQLite.
        QVERIFY(!readAll(app.folder.file("Zendok.db")).startsWith("SQLite format 3"));

        auto db = openSecondConnection();
        FDQuery q(db.get());
        // Tables are listed in creation order (rowid), leaving out the internal sequence table and
        // quanxian. The list then lines up index by index with DataFile::createStatements().
        q.Open(QStringLiteral("select sql from sqlite_master where type='table' and name not in "
                              "('sqlite_sequence', 'quanxian') order by rowid"));
        QStringList schema;
        for (; !q.Eof(); q.Next())
            schema.append(q.Fields(0).AsString());
        QCOMPARE(schema, DataFile::createStatements());
        // The second table created holds the yonghu column, and its definition uses tabs between
        // each column name and its type.
        QVERIFY(schema[1].contains("(Id\tinteger PRIMARY KEY AUTOINCREMENT,yonghu\tvarchar(50)"));
        // Text stays text: leading zeros, blanks and number-like values are kept as typed.
        db->ExecSQL("insert into wldw(mingchen, dianhua, youbian) values(?, ?, ?)",
                    {"1e3", "01065252000", "012345"});
        QCOMPARE(scalar(*db, "select mingchen||'|'||dianhua||'|'||youbian from wldw").toString(),
                 QStringLiteral("1e3|01065252000|012345"));
        // The table is emptied again, so the row count at the end of this test sees 0.
        db->ExecSQL("delete from wldw");

        // typeof(PID) must be integer on every row, so parent ids are stored as numbers and not as
        // text. Ids 1 to 7 are top-level (PID 0); 8 sits under 1 and 9 under 4.
        q.Open(QStringLiteral("select Id, PID, CAPTION, typeof(PID) from hetongfenname order by Id"));
        const QStringList expected{"1 0 网络小说",   "2 0 经典文学", "3 0 动漫幽默",
                                   "4 0 计算机网络", "5 0 旅游摄影", "6 0 教育教学",
                                   "7 0 其他",       "8 1 言情小说", "9 4 软件编程"};
        QStringList rows;
        for (; !q.Eof(); q.Next()) {
            rows.append(QStringLiteral("%1 %2 %3")
                            .arg(q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString()));
            QCOMPARE(q.Fields(3).AsString(), QStringLiteral("integer"));
        }
        QCOMPARE(rows, expected);

        q.Open(QStringLiteral("select * from user"));
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(q.FieldByName("Id").AsInteger(), 1);
        QCOMPARE(q.FieldByName("yonghu").AsString(), QStringLiteral("Admin"));
        QCOMPARE(q.FieldByName("zhiwei").AsString(), QStringLiteral("管理员"));
        QVERIFY(q.FieldByName("beizhu").IsNull());
        const QString stored = q.FieldByName("passw").AsString();
        // The seeded password is stored only in a form that PasswordHash::verify accepts, never as
        // the typed digits.
        QVERIFY(!stored.contains("580917"));
        QVERIFY(PasswordHash::verify(stored, "580917"));
        for (const char *table : {"wldw", "htxx", "htfujian"})
            QCOMPARE(scalar(*db, QStringLiteral("select count(*) from %1").arg(table)).toInt(), 0);
    }

    void settingsChooseKeyAndFirstPassword()
    {
        // Both overrides are set before the fixture starts. The quote in the password checks that
        // it reaches both the message and the stored hash unchanged.
        qputenv("ZENDOK_DB_KEY", "another key");
        qputenv("ZENDOK_ADMIN_PASSWORD", "s3cret'");
        AppFixture app;
        app.start();
        QCOMPARE(app.dialogs.lastText(), QStringLiteral("初始用户：Admin 密码为：s3cret' ,注意大小写！"));
        // Opening with the default key must throw DataError, which proves the file was keyed with
        // the override.
        QVERIFY_THROWS_EXCEPTION(DataError, openSecondConnection());
        QVERIFY(openSecondConnection("another key"));
        // With the override set, the default password no longer logs in.
        QVERIFY(!app.login("Admin", "580917"));
        QVERIFY(app.login("Admin", "s3cret'"));
    }

    void secondStartCopiesAndAddsNothing()
    {
        // outer outlives the first fixture, so its copy of the database is still there when the
        // second fixture starts.
        TempWorkFolder outer;
        QByteArray before;
        {
            AppFixture first;
            first.start();
            // The connection is closed before the file is read and copied, so no open connection
            // holds the file meanwhile.
            programSession().connection().Close();
            before = readAll(first.folder.file("Zendok.db"));
            QVERIFY(QFile::copy(first.folder.file("Zendok.db"), outer.file("Zendok.db")));
        }
        QFile::copy(outer.file("Zendok.db"), outer.file("keep"));
        AppFixture second;
        QVERIFY(QFile::copy(outer.file("keep"), second.folder.file("Zendok.db")));
        second.start();
        // The database already exists, so this start shows no first-start message.
        QVERIFY(second.dialogs.shown.isEmpty());
        programSession().connection().waitForBackgroundTask(); // the copy is taken in the background
        // The start-up copy must equal, byte for byte, the file as it was before the second start.
        // No file under the .new name may remain once the background task has ended.
        QCOMPARE(readAll(second.folder.file("Zendok.tmp")), before);
        QVERIFY(!QFile::exists(second.folder.file("Zendok.tmp.new")));
        auto db = openSecondConnection();
        // Nine categories and one user: this start seeded nothing a second time.
        QCOMPARE(scalar(*db, "select count(*) from hetongfenname").toInt(), 9);
        QCOMPARE(scalar(*db, "select count(*) from user").toInt(), 1);
        QVERIFY(second.login());
    }

    void missingDatabaseIsRestoredFromStartupCopy()
    {
        AppFixture app;
        {
            AppFixture seed; // makes a database in its own folder
            seed.start();
            programSession().connection().ExecSQL("insert into wldw(mingchen) values('kept')");
            programSession().connection().Close();
            // The seeded file becomes the start-up copy of app's folder while that folder has no
            // database.
            QVERIFY(QFile::copy(seed.folder.file("Zendok.db"), app.folder.file("Zendok.tmp")));
        }
        beginProgram(); // the inner fixture destroyed the shared windows
        app.start();
        // No dialog: the database is restored from the copy, not seeded anew. The kept wldw row
        // then proves whose content it is.
        QVERIFY(app.dialogs.shown.isEmpty());
        QVERIFY(QFile::exists(app.folder.file("Zendok.db")));
        auto db = openSecondConnection();
        QCOMPARE(scalar(*db, "select mingchen from wldw").toString(), QStringLiteral("kept"));
        QVERIFY(app.login());
    }

    // A "Zendok.db" that holds nothing (left by a first start killed before its commit, or an empty
    // file) is no catalogue: the start goes on as if it were missing, and it never replaces the
    // start-up copy.
    void emptyDatabaseCountsAsMissing_data()
    {
        QTest::addColumn<bool>("zeroBytes"); // otherwise a file with our key and no table
        QTest::addColumn<bool>("withCopy");
        // Three rows; the combination of a file with no tables and a start-up copy is not listed.
        QTest::newRow("0 bytes, no start-up copy") << true << false;
        QTest::newRow("0 bytes, start-up copy") << true << true;
        QTest::newRow("no table, no start-up copy") << false << false;
    }
    void emptyDatabaseCountsAsMissing()
    {
        QFETCH(bool, zeroBytes);
        QFETCH(bool, withCopy);
        AppFixture app;
        QByteArray goodCopy;
        // With a copy, the test starts once, adds a row, and renames the database to the start-up
        // copy. It then restarts the program, so the next start finds only the copy.
        if (withCopy) {
            app.start();
            programSession().connection().ExecSQL("insert into wldw(mingchen) values('kept')");
            programSession().connection().Close();
            QVERIFY(QFile::rename(app.folder.file("Zendok.db"), app.folder.file("Zendok.tmp")));
            goodCopy = readAll(app.folder.file("Zendok.tmp"));
            endProgram();
            beginProgram();
            // Forgets the first start's message, so the comparison below sees only the second
            // start's dialogs.
            app.dialogs.shown.clear();
        }
        if (zeroBytes) {
            QFile empty(app.folder.file("Zendok.db"));
            // Opening for writing creates the file, and it stays at 0 bytes when empty goes out of
            // scope.
            QVERIFY(empty.open(QIODevice::WriteOnly));
        } else {
            auto db = openSecondConnection();
            db->ExecSQL("PRAGMA user_version = 7"); // a header with our key, and no table
        }
        QVERIFY(QFileInfo::exists(app.folder.file("Zendok.db")));

        app.start();
        // With a copy, the database is restored silently; without one, it is seeded anew and the
        // first-start message shows.
        QCOMPARE(app.dialogs.texts(), withCopy ? QStringList() : QStringList{firstStartMessage});
        QVERIFY(app.login());
        programSession().connection().waitForBackgroundTask();
        // Without a copy, goodCopy is empty and readAll of the absent start-up copy is empty too.
        // With a copy, the copy is unchanged: the empty file never replaced it.
        QCOMPARE(readAll(app.folder.file("Zendok.tmp")), goodCopy);
        auto db = openSecondConnection();
        // One row if it came from the copy, none if it was freshly seeded.
        QCOMPARE(scalar(*db, "select count(*) from wldw").toInt(), withCopy ? 1 : 0);
    }

    // What a start or a restore killed half-way leaves beside the database is removed at the next start.
    void leftoversOfKilledRunsAreRemoved()
    {
        AppFixture app;
        app.start();
        // The connection is closed so the database can be copied under the leftover names.
        programSession().connection().Close();
        // Also a re-encryption killed before its rename, and copies cut short under the temporary
        // names of a file written whole; a file of the user's with a name alike stays.
        for (const char *leftover :
             {"Zendok.db.restore", "Zendok.db.new", "Zendok.db.new-journal", "Zendok.db.rekey",
              "Zendok.bak.x1Y2z3", "Zendok.tmp.AbCd12", "Zendok.bak.old"})
            QVERIFY(QFile::copy(app.folder.file("Zendok.db"), app.folder.file(leftover)));
        // Ending and beginning the program again models a new run that finds the leftovers in
        // place.
        endProgram();
        beginProgram();
        app.start();
        programSession().connection().waitForBackgroundTask(); // the start-up copy
        // QDir sorts by name by default. Of the seven leftovers only Zendok.bak.old remains,
        // beside the database and the new start-up copy.
        QCOMPARE(QDir(app.folder.path()).entryList({"Zendok.*"}, QDir::Files),
                 (QStringList{"Zendok.bak.old", "Zendok.db", "Zendok.tmp"}));
        QVERIFY(app.login());
    }

    // A file that is no database of ours, or one that is probably damaged (it does not open while
    // the start-up copy does): the error box, the login window stays, no password is asked, and
    // neither file changes (the copy is not put over the database).
    void unopenableDatabaseKeepsLoginAndCopy_data()
    {
        QTest::addColumn<QByteArray>("database");
        QTest::newRow("text file") << QByteArray("this is not a database at all, just text\n");
        // "SQLite format 3" is 15 bytes; 4096 - 15 zero bytes pad it to exactly one 4096-byte
        // page. The next row is four such pages of the same repeated byte.
        QTest::newRow("plain SQLite file") << QByteArray("SQLite format 3").append(4096 - 15, '\0');
        QTest::newRow("damaged: whole pages of noise") << QByteArray(4 * 4096, '\x5a');
    }
    void unopenableDatabaseKeepsLoginAndCopy()
    {
        QFETCH(QByteArray, database);
        AppFixture app;
        // The first start writes a good database; the test then makes the start-up copy by hand,
        // since a first start takes none.
        app.start(); // a good database and its first message
        programSession().connection().Close();
        QVERIFY(QFile::copy(app.folder.file("Zendok.db"), app.folder.file("Zendok.tmp")));
        const QByteArray goodCopy = readAll(app.folder.file("Zendok.tmp"));
        // The program is ended before the database is overwritten, so no connection holds the
        // file.
        endProgram();
        {
            QFile f(app.folder.file("Zendok.db"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(database);
        }
        beginProgram();
        app.dialogs.shown.clear();
        app.start();
        QCOMPARE(app.dialogs.shown.size(), 1);
        QCOMPARE(app.dialogs.shown[0].kind, QStringLiteral("error"));
        // No child named dbask exists on the login window, so no password was asked.
        QVERIFY(!loginWindow()->findChild<QWidget *>("dbask"));
        QVERIFY(loginWindow()->isVisible());
        QCOMPARE(readAll(app.folder.file("Zendok.tmp")), goodCopy);
        QCOMPARE(readAll(app.folder.file("Zendok.db")), database);
        // A login attempt is refused with another error box, and the main window stays hidden.
        QVERIFY(!app.login());
        QCOMPARE(app.dialogs.shown.last().kind, QStringLiteral("error"));
        QVERIFY(!mainWindow()->isVisible());
    }

    void loginCases_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        // The expected account number follows the insert order in loginCases: Admin is 1, and the
        // six accounts added there get 2 to 7.
        QTest::addColumn<int>("account"); // 0: refused
        QTest::newRow("seeded account") << "Admin"
                                        << "580917" << 1;
        QTest::newRow("lower-case name") << "admin"
                                         << "580917" << 0;
        QTest::newRow("wrong password") << "Admin"
                                        << "580918" << 0;
        QTest::newRow("empty name") << ""
                                    << "580917" << 0;
        QTest::newRow("trailing blank in name") << "Admin "
                                                << "580917" << 0;
        QTest::newRow("leading blank in password") << "Admin"
                                                   << " 580917" << 0;
        QTest::newRow("quote in name") << "O'Brien"
                                       << "pw" << 2;
        // A name typed with quotes matches no stored account and is refused like any unknown name.
        QTest::newRow("quote only in typed name") << "Admin' or '1'='1"
                                                  << "x" << 0;
        QTest::newRow("quote in password") << "Quote"
                                           << "it's" << 3;
        QTest::newRow("blanks kept in account") << " Spaced "
                                                << " pw " << 4;
        QTest::newRow("empty password account") << "Empty"
                                                << "" << 5;
        QTest::newRow("empty password account, typed one") << "Empty"
                                                           << "x" << 0;
        // Two accounts share the name Twin. The password decides which one opens, so login checks
        // more than the first row with that name.
        QTest::newRow("shared name, second password") << "Twin"
                                                      << "two" << 7;
        QTest::newRow("shared name, first password") << "Twin"
                                                     << "one" << 6;
    }
    void loginCases()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, account);
        AppFixture app;
        app.start();
        // Inserted after Admin in this order, so the ids run from 2 to 7 as the data rows expect.
        const QList<QStringList> accounts{{"O'Brien", "pw"}, {"Quote", "it's"}, {" Spaced ", " pw "},
                                          {"Empty", ""},     {"Twin", "one"},   {"Twin", "two"}};
        for (const QStringList &a : accounts)
            programSession().connection().ExecSQL("insert into user(yonghu, passw) values(?, ?)",
                                                  {a[0], PasswordHash::hash(a[1])});
        app.dialogs.shown.clear();
        // The window must be active so that focus can be checked after a refused login.
        loginWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(loginWindow()));
        const bool opened = app.login(name, password);
        QCOMPARE(opened, account != 0);
        if (account) {
            QCOMPARE(programSession().account(), account);
            QVERIFY(mainWindow()->isVisible());
        } else {
            QCOMPARE(app.dialogs.texts(), QStringList{"用户或密码错误"});
            // After a refusal, the name stays, the password field is emptied and takes the focus.
            QCOMPARE(loginWindow()->Edit1->text(), name);
            QVERIFY(loginWindow()->Edit2->text().isEmpty()); // read once, then emptied
            QCOMPARE(QApplication::focusWidget(), loginWindow()->Edit2);
        }
    }

    // From the third wrong login in a row the login panel waits before it takes the next one, and
    // longer each time; the window stays responsive, and the right password then logs in. An
    // unknown name is refused as a wrong password is.
    void wrongLoginsWaitLonger()
    {
        // The unknown name counts toward the run of wrong logins, so the third refusal is already
        // the one that asks the user to wait.
        AppFixture app;
        app.start();
        app.dialogs.shown.clear();
        QVERIFY(!app.login(QStringLiteral("Nobody"), QStringLiteral("x")));
        QVERIFY(!app.login(QStringLiteral("Admin"), QStringLiteral("wrong")));
        QVERIFY(loginWindow()->Panel1->isEnabled());
        QVERIFY(!app.login(QStringLiteral("Admin"), QStringLiteral("wrong")));
        QCOMPARE(app.dialogs.texts(),
                 (QStringList{"用户或密码错误", "用户或密码错误", "用户或密码错误，请 1 秒后再试。"}));
        QVERIFY(!loginWindow()->Panel1->isEnabled());
        // While Panel1 is disabled, login() fails and adds no dialog, so the count stays at 3.
        QVERIFY(!app.login()); // the click is not taken while the panel waits
        QCOMPARE(app.dialogs.shown.size(), 3);
        // Polled for up to 5 seconds while the wait runs out; the fourth wrong attempt then asks
        // for 2 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(loginWindow()->Panel1->isEnabled(), 5000);
        QVERIFY(!app.login(QStringLiteral("Admin"), QStringLiteral("wrong")));
        QCOMPARE(app.dialogs.lastText(), QStringLiteral("用户或密码错误，请 2 秒后再试。"));
        QTRY_VERIFY_WITH_TIMEOUT(loginWindow()->Panel1->isEnabled(), 5000);
        QVERIFY(app.login());
    }

    // The keyboard logs in as the panel does: Enter in the user field goes on to the password,
    // Enter (either key) in the password field logs in.
    void enterInThePasswordFieldLogsIn_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void enterInThePasswordFieldLogsIn()
    {
        QFETCH(int, key);
        AppFixture app;
        app.start();
        app.dialogs.shown.clear();
        loginWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(loginWindow()));
        // Enter in the name field only moves the focus to the password field; the main window
        // stays hidden.
        loginWindow()->Edit1->setFocus();
        QTest::keyClick(loginWindow()->Edit1, Qt::Key(key));
        QCOMPARE(QApplication::focusWidget(), loginWindow()->Edit2);
        QVERIFY(!mainWindow()->isVisible());

        QTest::keyClicks(loginWindow()->Edit2, QStringLiteral("580918"));
        QTest::keyClick(loginWindow()->Edit2, Qt::Key(key));
        // A wrong password entered by keyboard gives the same error as a click does.
        QCOMPARE(app.dialogs.texts(), QStringList{"用户或密码错误"});
        QVERIFY(loginWindow()->isVisible());
        QVERIFY(!mainWindow()->isVisible());

        // The typed text replaces whatever the field holds.
        loginWindow()->Edit2->selectAll();
        QTest::keyClicks(loginWindow()->Edit2, QStringLiteral("580917"));
        QTest::keyClick(loginWindow()->Edit2, Qt::Key(key));
        QVERIFY(mainWindow()->isVisible());
        QVERIFY(!loginWindow()->isVisible());
        QCOMPARE(programSession().account(), 1);
        // Only the earlier error dialog was recorded; a successful login adds none.
        QCOMPARE(app.dialogs.shown.size(), 1);
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot. The moc include supplies the
// meta-object for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
