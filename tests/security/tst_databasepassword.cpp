// The owner's own database password: asked for at start, changed from the menu, asked for when a
// backup made under another password is restored. Driven through the real windows on real files.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "books/BookListPage.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "security/DatabaseKey.h"
#include "security/DatabaseRekey.h"
#include "security/PasswordHash.h"
#include "session/Rights.h"
#include "session/Settings.h"
#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QString builtInKey = QStringLiteral("Wirmal.Qex");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether a fresh connection opens the file with the password (the key derived from it with the
// file's salt, or the built-in key itself) and reads the catalogue from it.
bool opensWith(const QString &file, const QString &password)
{
    const std::optional<QString> key = DatabaseKey::keyOpening(file, password);
    if (!key)
        return false;
    FDConnection connection;
    connection.Params.Add(QStringLiteral("Database=") + file);
    connection.Params.Add(QStringLiteral("Password=") + *key);
    try {
        return connection.ExecSQLScalar(QStringLiteral("select count(*) from hetongfenname")).toInt() > 0;
    } catch (const DataError &) {
        return false;
    }
}

// Types into a box as the user does: key by key, each character with its text (a character
// outside the basic plane arrives whole, as an input method gives it).
void type(QLineEdit *box, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::KeyAction::Click, box, Qt::Key_unknown, text.mid(i, length),
                            Qt::NoModifier);
        i += length - 1;
    }
}

// Answers the window "请输入数据库密码" when it comes up: types the passwords one after the other,
// each followed by "确定", then presses "取消" when the window is still there and `cancel` is set.
class PromptAnswer {
public:
    explicit PromptAnswer(QStringList passwords, bool cancel = false)
        : m_passwords(std::move(passwords)), m_cancel(cancel)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answer(); });
        m_poll.start(20);
    }

    bool asked = false;
    QPoint offCentre;       // the window's centre less the login window's, when it asked
    bool titleRoom = false; // wide enough for its title beside the title bar's icon and buttons
    QString fileText;       // what the window says it asks for
    QStringList wrongTexts; // the window's line after each password that was refused

private:
    void answer()
    {
        QWidget *window = QApplication::activeModalWidget();
        if (!window || window->objectName() != u"dbask")
            return;
        m_poll.stop();
        asked = true;
        offCentre = window->frameGeometry().center() - loginWindow()->frameGeometry().center();
        QFont bold = window->font();
        bold.setBold(true);
        if (qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR"))
            window->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") + QStringLiteral("/dbask.png"));
        titleRoom = window->width() >= QFontMetrics(bold).horizontalAdvance(window->windowTitle()) +
                                           6 * window->fontMetrics().height();
        fileText = window->findChild<QLabel *>(QStringLiteral("dbaskprompt"))->text();
        auto *box = window->findChild<QLineEdit *>(QStringLiteral("dbaskedit"));
        auto *label = window->findChild<QLabel *>(QStringLiteral("dbaskwrong"));
        QPointer<QWidget> alive(window);
        for (const QString &password : std::as_const(m_passwords)) {
            QCOMPARE(box->echoMode(), QLineEdit::Password);
            type(box, password);
            QCOMPARE(box->text(), password);
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("dbaskok")), Qt::LeftButton);
            if (!alive || !window->isVisible())
                return;
            QVERIFY(box->text().isEmpty());
            wrongTexts.append(label->text());
        }
        if (m_cancel)
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("dbaskcancel")),
                              Qt::LeftButton);
    }

    QStringList m_passwords;
    bool m_cancel;
    QTimer m_poll;
};

const QStringList twoTriesLeft{QStringLiteral("密码错误，请重新输入（还可以试 2 次）。"),
                               QStringLiteral("密码错误，请重新输入（还可以试 1 次）。")};

// The windows anew in the same working folder: the next start of the program.
void restart()
{
    endProgram();
    beginProgram();
}

} // namespace

class TestDatabasePassword : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> app;

    QString keyOf(const char *file, const QString &password)
    {
        return DatabaseKey::keyOpening(app->folder.file(file), password).value_or(QString());
    }

    // "数据库密码" from the menu: the current password when one is set, the new one typed twice,
    // then "确定". A new password shorter than 8 characters is warned of and confirmed with "是";
    // the warning is checked here and taken off the list of what was shown.
    void changePassword(const QString &first, const QString &second, const QString &current = {})
    {
        const bool warned = first == second && !first.isEmpty() && first.size() < 8;
        if (warned)
            app->dialogs.answers.prepend(Dialogs::Yes);
        const qsizetype shownBefore = app->dialogs.shown.size();
        enterPasswords(first, second, current);
        if (warned) {
            QVERIFY(app->dialogs.shown.size() > shownBefore);
            QVERIFY2(app->dialogs.shown[shownBefore].text.startsWith(
                         QStringLiteral("新密码只有 %1 个字符。").arg(first.size())),
                     qPrintable(app->dialogs.shown[shownBefore].text));
            app->dialogs.shown.removeAt(shownBefore);
        }
    }

    void enterPasswords(const QString &first, const QString &second, const QString &current = {})
    {
        auto *item = mainWindow()->findChild<QAction *>(QStringLiteral("dbmima"));
        QVERIFY(item);
        QVERIFY(mainWindow()->findChild<QMenu *>(QStringLiteral("N6"))->actions().contains(item));
        item->trigger();
        auto *window = mainWindow()->findChild<QDialog *>(QStringLiteral("dbkey"));
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("数据库密码"));
        auto *box1 = window->findChild<QLineEdit *>(QStringLiteral("dbkey1"));
        auto *box2 = window->findChild<QLineEdit *>(QStringLiteral("dbkey2"));
        QCOMPARE(box1->echoMode(), QLineEdit::Password);
        QCOMPARE(box2->echoMode(), QLineEdit::Password);
        auto *box0 = window->findChild<QLineEdit *>(QStringLiteral("dbkey0"));
        QCOMPARE(box0->isVisible(), !current.isNull());
        QCOMPARE(box0->echoMode(), QLineEdit::Password);
        if (!current.isNull())
            type(box0, current);
        type(box1, first);
        type(box2, second);
        auto *ok = window->findChild<QPushButton *>(QStringLiteral("dbkeyok"));
        QCOMPARE(ok->text(), QStringLiteral("确定"));
        QTest::mouseClick(ok, Qt::LeftButton);
    }

    // A catalogue under `password`, with one author, left closed.
    void makePasswordDatabase(const QString &password)
    {
        app->start();
        QVERIFY(app->login());
        programSession().connection().ExecSQL(QStringLiteral("insert into wldw(mingchen) values('kept')"));
        changePassword(password, password);
        programSession().connection().Close();
        app->dialogs.shown.clear();
    }

private Q_SLOTS:
    void init()
    {
        qunsetenv("ZENDOK_DB_KEY");
        Settings::forget();
        app = std::make_unique<AppFixture>();
    }
    void cleanup() { app.reset(); }

    // The password box takes any text as it is typed; the file then opens with it and only with it,
    // its start-up copy too, and the next start asks for it. An empty password is the built-in key.
    void passwordIsAskedAtStart_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty: the built-in key") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("4-byte characters") << QStringLiteral("𠀀😀𝄞");
        QTest::newRow("quotes and a statement") << QStringLiteral("x'; PRAGMA key = '\"");
        QString thousand;
        while (thousand.size() < 1000)
            thousand += QStringLiteral("书签Key9 ");
        thousand.truncate(1000);
        QTest::newRow("1,000 characters") << thousand;
    }
    void passwordIsAskedAtStart()
    {
        QFETCH(QString, password);
        makePasswordDatabase(password);
        const QString key = password.isEmpty() ? builtInKey : password;
        QCOMPARE(opensWith(app->folder.file("Zendok.db"), builtInKey), password.isEmpty());
        QVERIFY(opensWith(app->folder.file("Zendok.db"), key));
        QCOMPARE(opensWith(app->folder.file("Zendok.tmp"), builtInKey), password.isEmpty());
        QVERIFY(opensWith(app->folder.file("Zendok.tmp"), key));

        restart();
        PromptAnswer answer({password});
        app->start();
        QCOMPARE(answer.asked, !password.isEmpty());
        if (answer.asked) { // centred over the login window, its title whole
            QVERIFY2(answer.offCentre.manhattanLength() <= 4,
                     qPrintable(QStringLiteral("%1,%2").arg(answer.offCentre.x()).arg(answer.offCentre.y())));
            QVERIFY(answer.titleRoom);
        }
        QVERIFY(answer.wrongTexts.isEmpty());
        QVERIFY2(app->dialogs.shown.isEmpty(), qPrintable(app->dialogs.lastText()));
        QVERIFY(app->login());
        QCOMPARE(scalar(programSession().connection(), "select mingchen from wldw").toString(),
                 QStringLiteral("kept"));
    }

    // Three wrong passwords, or Cancel: the program ends before anybody can log in, and neither the
    // database nor its start-up copy has changed by a byte (nothing was restored over the file).
    void givingUpQuitsAndChangesNothing_data()
    {
        QTest::addColumn<QStringList>("passwords");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("three wrong") << QStringList{"wrong", "", "Secret 1"} << false;
        QTest::newRow("cancel at once") << QStringList{} << true;
        QTest::newRow("one wrong, then cancel") << QStringList{"wrong"} << true;
    }
    void givingUpQuitsAndChangesNothing()
    {
        QFETCH(QStringList, passwords);
        QFETCH(bool, cancel);
        makePasswordDatabase(QStringLiteral("Secret 1!"));
        const QByteArray database = readAll(app->folder.file("Zendok.db"));
        const QByteArray copy = readAll(app->folder.file("Zendok.tmp"));
        const QStringList files = QDir(app->folder.path()).entryList(QDir::Files | QDir::Hidden);

        restart();
        PromptAnswer answer(passwords, cancel);
        app->start();
        QVERIFY(answer.asked);
        QVERIFY(answer.fileText.contains(QStringLiteral("Zendok.db")));
        QCOMPARE(answer.wrongTexts, twoTriesLeft.mid(0, std::min<qsizetype>(passwords.size(), 2)));
        QCOMPARE(app->dialogs.texts(),
                 cancel ? QStringList() : QStringList{"数据库密码错误，已经试了 3 次。"});
        QVERIFY(!loginWindow()->isVisible());
        QVERIFY(!mainWindow()->isVisible());
        QVERIFY(!programSession().connection().Connected());
        QCOMPARE(readAll(app->folder.file("Zendok.db")), database);
        QCOMPARE(readAll(app->folder.file("Zendok.tmp")), copy);
        QCOMPARE(QDir(app->folder.path()).entryList(QDir::Files | QDir::Hidden), files);
    }

    // Without the database, the start-up copy is put in place only with its password.
    void startUpCopyNeedsItsPasswordToo()
    {
        makePasswordDatabase(QStringLiteral("Copy pass"));
        QVERIFY(QFile::remove(app->folder.file("Zendok.db")));
        restart();
        PromptAnswer answer({"wrong", "Copy pass"});
        app->start();
        QVERIFY(answer.fileText.contains(QStringLiteral("Zendok.tmp")));
        QCOMPARE(answer.wrongTexts, twoTriesLeft.mid(0, 1));
        QVERIFY(app->login());
        QVERIFY(opensWith(app->folder.file("Zendok.db"), QStringLiteral("Copy pass")));
    }

    // A backup made before the change keeps the old password, and the user is told so and offered a
    // new one; after "是" the backup opens with the new password only. The program goes on working
    // on the re-encrypted file.
    void changeOffersANewBackup()
    {
        app->start();
        QVERIFY(app->login());
        action(mainWindow(), "beifen")->trigger();
        QVERIFY(opensWith(app->folder.file("Zendok.bak"), builtInKey));
        app->dialogs.shown.clear();
        app->dialogs.answers << Dialogs::Yes;
        changePassword(QStringLiteral("新密码"), QStringLiteral("新密码"));
        QCOMPARE(app->dialogs.shown.size(), 2);
        QCOMPARE(app->dialogs.shown[0].buttons, Dialogs::Yes | Dialogs::No);
        QVERIFY(app->dialogs.shown[0].text.contains(
            QStringLiteral("已有的备份文件 Zendok.bak 仍然只能用原来的密码打开")));
        QCOMPARE(app->dialogs.shown[1].text, QStringLiteral("备份文件文件为：Zendok.bak 已经生成！"));
        for (const char *file : {"Zendok.db", "Zendok.tmp", "Zendok.bak"}) {
            QVERIFY2(!opensWith(app->folder.file(file), builtInKey), file);
            QVERIFY2(opensWith(app->folder.file(file), QStringLiteral("新密码")), file);
        }
        FDConnection &connection = programSession().connection();
        connection.ExecSQL(QStringLiteral("insert into wldw(mingchen) values('after')"));
        QCOMPARE(scalar(*openSecondConnection(keyOf("Zendok.db", QStringLiteral("新密码"))),
                        "select count(*) from wldw")
                     .toInt(),
                 1);
        QVERIFY(!QFile::exists(app->folder.file("Zendok.db.rekey")));
    }

    // A long book list on screen is read lazily, its statement still open: the change goes
    // through all the same, and the list shows every book afterwards.
    void changeWithALongListOnScreen()
    {
        app->start();
        QVERIFY(app->login());
        FDConnection &connection = programSession().connection();
        connection.ExecSQL(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO htxx(FID, biaoti) SELECT 1, 'book ' || i FROM n"));
        QVERIFY(waitForTree());
        QVERIFY(selectCategory(1));
        QAbstractItemModel *list = bookListPage(mainWindow())->bookGrid->model();
        QVERIFY(list->rowCount() < 3000); // the rest is fetched as the grid scrolls
        app->dialogs.shown.clear();
        changePassword(QStringLiteral("long list"), QStringLiteral("long list"));
        QVERIFY2(app->dialogs.shown.size() == 1 && app->dialogs.shown[0].kind != u"error",
                 qPrintable(app->dialogs.lastText()));
        QVERIFY(opensWith(app->folder.file("Zendok.db"), QStringLiteral("long list")));
        while (list->canFetchMore({}))
            list->fetchMore({});
        QCOMPARE(list->rowCount(), 3000);
    }

    void mismatchChangesNothing()
    {
        app->start();
        QVERIFY(app->login());
        app->dialogs.shown.clear();
        const QByteArray before = readAll(app->folder.file("Zendok.db"));
        changePassword(QStringLiteral("one"), QStringLiteral("two"));
        QCOMPARE(app->dialogs.texts(), QStringList{"两次输入的新密码不一致，请重新输入。"});
        auto *window = mainWindow()->findChild<QDialog *>(QStringLiteral("dbkey"));
        QVERIFY(window->isVisible());
        QVERIFY(window->findChild<QLineEdit *>(QStringLiteral("dbkey1"))->text().isEmpty());
        QVERIFY(window->findChild<QLineEdit *>(QStringLiteral("dbkey2"))->text().isEmpty());
        QCOMPARE(readAll(app->folder.file("Zendok.db")), before);
        QVERIFY(opensWith(app->folder.file("Zendok.db"), builtInKey));
    }

    // Only an account with the modify right of "6系统管理" may change the password.
    void changeNeedsTheSystemModifyRight()
    {
        app->start();
        FDConnection &connection = programSession().connection();
        connection.ExecSQL(QStringLiteral("insert into user(yonghu, passw) values('Clerk', ?)"),
                           {PasswordHash::hash("pw")});
        Rights::AccountRights rights = Rights::AccountRights::all();
        rights.set(Rights::Area::System, Rights::Right::Modify, false);
        QCOMPARE(Rights::save(connection, int(connection.lastInsertRowId()), rights),
                 Rights::SaveResult::Saved);
        QVERIFY(app->login(QStringLiteral("Clerk"), QStringLiteral("pw")));
        app->dialogs.shown.clear();
        mainWindow()->findChild<QAction *>(QStringLiteral("dbmima"))->trigger();
        QCOMPARE(app->dialogs.texts(), QStringList{"您没有“6系统管理”的修改权限，此操作没有执行。"});
        QVERIFY(!mainWindow()->findChild<QDialog *>(QStringLiteral("dbkey")));
    }

    // A backup made under another password is restored with that password, asked for the same way;
    // the program then works with the restored file and its password.
    void restoreAsksForTheBackupsPassword()
    {
        app->start();
        QVERIFY(app->login());
        changePassword(QStringLiteral("first"), QStringLiteral("first"));
        action(mainWindow(), "beifen")->trigger();
        FDConnection &connection = programSession().connection();
        connection.ExecSQL(QStringLiteral("insert into wldw(mingchen) values('after the backup')"));
        app->dialogs.answers << Dialogs::No; // no new backup
        changePassword(QStringLiteral("second"), QStringLiteral("second"), QStringLiteral("first"));
        app->dialogs.shown.clear();

        PromptAnswer answer({"second", "first"});
        app->dialogs.answers << Dialogs::Yes; // restore the backup
        action(mainWindow(), "huifu")->trigger();
        QVERIFY(answer.fileText.contains(QStringLiteral("Zendok.bak")));
        QCOMPARE(answer.wrongTexts, twoTriesLeft.mid(0, 1));
        QVERIFY(app->dialogs.lastText().startsWith(QStringLiteral("备份文件已经恢复，请重新登录！")));
        QCOMPARE(scalar(connection, "select count(*) from wldw").toInt(), 0);
        QVERIFY(opensWith(app->folder.file("Zendok.db"), QStringLiteral("first")));
        connection.ExecSQL(QStringLiteral("insert into wldw(mingchen) values('restored')"));
        QCOMPARE(scalar(*openSecondConnection(keyOf("Zendok.db", QStringLiteral("first"))),
                        "select count(*) from wldw")
                     .toInt(),
                 1);
    }

    // The key of an owner's password is stretched by Argon2id with the salt that the file carries
    // in its first bytes: the file does not open with the password handed to SQLCipher as it is.
    void ownersPasswordKeyIsDerived()
    {
        makePasswordDatabase(QStringLiteral("Argon pass"));
        const QString key = keyOf("Zendok.db", QStringLiteral("Argon pass"));
        QVERIFY(DatabaseKey::isDerived(key));
        QCOMPARE(DatabaseKey::check(app->folder.file("Zendok.db"), QStringLiteral("Argon pass")),
                 DatabaseKey::Check::NotOpening);
        QCOMPARE(keyOf("Zendok.tmp", QStringLiteral("Argon pass")), key); // a byte copy, the same salt
        // Another change gives another salt, and so another key for the same password.
        restart();
        PromptAnswer answer({"Argon pass"});
        app->start();
        QVERIFY(app->login());
        changePassword(QStringLiteral("Argon pass"), QStringLiteral("Argon pass"),
                       QStringLiteral("Argon pass"));
        QVERIFY(keyOf("Zendok.db", QStringLiteral("Argon pass")) != key);
        QVERIFY(opensWith(app->folder.file("Zendok.db"), QStringLiteral("Argon pass")));
    }

    // A catalogue whose password an earlier release set (SQLCipher's own derivation of the password)
    // opens with it, and the next change moves it to the derived key.
    void earlierReleasesPasswordOpensAndMoves()
    {
        app->start();
        QVERIFY(app->login());
        programSession().connection().ExecSQL(QStringLiteral("insert into wldw(mingchen) values('old')"));
        programSession().connection().waitForBackgroundTask(); // the start-up copy
        DatabaseRekey::run(programSession().connection(), QStringLiteral("Earlier 1"),
                           app->folder.file("Zendok.tmp"));
        programSession().connection().Close();
        QCOMPARE(DatabaseKey::check(app->folder.file("Zendok.db"), QStringLiteral("Earlier 1")),
                 DatabaseKey::Check::Opens);

        restart();
        PromptAnswer answer({"Earlier 1"});
        app->start();
        QVERIFY(answer.asked);
        QVERIFY(app->login());
        QCOMPARE(scalar(programSession().connection(), "select mingchen from wldw").toString(),
                 QStringLiteral("old"));
        changePassword(QStringLiteral("Later 22"), QStringLiteral("Later 22"), QStringLiteral("Earlier 1"));
        QVERIFY(DatabaseKey::isDerived(keyOf("Zendok.db", QStringLiteral("Later 22"))));
        QVERIFY(!opensWith(app->folder.file("Zendok.db"), QStringLiteral("Earlier 1")));
    }

    // Changing or removing a password takes the current one first; a wrong one changes nothing.
    void changeAsksForTheCurrentPassword_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("change") << QStringLiteral("Next pass 2");
        QTest::newRow("remove") << QString();
    }
    void changeAsksForTheCurrentPassword()
    {
        QFETCH(QString, next);
        makePasswordDatabase(QStringLiteral("Current 1"));
        restart();
        PromptAnswer answer({"Current 1"});
        app->start();
        QVERIFY(app->login());
        app->dialogs.shown.clear();
        const QByteArray before = readAll(app->folder.file("Zendok.db"));
        enterPasswords(next, next, QStringLiteral("current 1"));
        QCOMPARE(app->dialogs.texts(), QStringList{"当前密码不对，数据库密码没有修改。"});
        QCOMPARE(readAll(app->folder.file("Zendok.db")), before);
        auto *window = mainWindow()->findChild<QDialog *>(QStringLiteral("dbkey"));
        QVERIFY(window->isVisible());
        QVERIFY(window->findChild<QLineEdit *>(QStringLiteral("dbkey0"))->text().isEmpty());
        window->close();

        app->dialogs.shown.clear();
        changePassword(next, next, QStringLiteral("Current 1"));
        QVERIFY2(!app->dialogs.shown.isEmpty() && app->dialogs.shown[0].kind != u"error",
                 qPrintable(app->dialogs.lastText()));
        QVERIFY(opensWith(app->folder.file("Zendok.db"), next));
        QVERIFY(!opensWith(app->folder.file("Zendok.db"), QStringLiteral("Current 1")));
    }

    // A password under 8 characters is warned of with the time a guesser needs; "否" keeps the file.
    void shortPasswordIsWarnedOf_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("time");
        QTest::newRow("4 digits") << QStringLiteral("1234") << QStringLiteral("50 秒");
        QTest::newRow("6 lower case letters") << QStringLiteral("abcdef") << QStringLiteral("17 天");
        QTest::newRow("7 mixed") << QStringLiteral("aB3$x9!") << QStringLiteral("11072 年");
    }
    void shortPasswordIsWarnedOf()
    {
        QFETCH(QString, password);
        QFETCH(QString, time);
        app->start();
        QVERIFY(app->login());
        app->dialogs.shown.clear();
        const QByteArray before = readAll(app->folder.file("Zendok.db"));
        enterPasswords(password, password);
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(app->dialogs.shown[0].buttons, Dialogs::Yes | Dialogs::No);
        const QString text = app->dialogs.shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("新密码只有 %1 个字符。").arg(password.size())),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("平均约 %1 就能试出它").arg(time)), qPrintable(text));
        QCOMPARE(readAll(app->folder.file("Zendok.db")), before);
        QVERIFY(opensWith(app->folder.file("Zendok.db"), builtInKey));
    }

    // After a change no copy of the catalogue stays under the old key without a word: the copy a
    // restore kept is offered for removal, and whatever stays is named.
    void copiesUnderTheOldKeyAreNamed_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("removed") << true;
        QTest::newRow("kept and named") << false;
    }
    void copiesUnderTheOldKeyAreNamed()
    {
        QFETCH(bool, remove);
        app->start();
        QVERIFY(app->login());
        action(mainWindow(), "beifen")->trigger();
        app->dialogs.answers << Dialogs::Yes; // restore the backup
        action(mainWindow(), "huifu")->trigger();
        QVERIFY(app->login()); // a restore ends the session
        const QString kept = app->folder.file("Zendok.db.before-restore");
        QVERIFY(opensWith(kept, builtInKey));
        app->dialogs.shown.clear();
        app->dialogs.answers << Dialogs::No << (remove ? Dialogs::Yes : Dialogs::No);
        changePassword(QStringLiteral("Private 1"), QStringLiteral("Private 1"));
        const QStringList texts = app->dialogs.texts();
        QCOMPARE(texts.size(), 3);
        QVERIFY(texts[0].contains(QStringLiteral("已有的备份文件 Zendok.bak 仍然只能用原来的密码打开")));
        QVERIFY(texts[1].contains(QStringLiteral("Zendok.db.before-restore 仍然可以用原来的密码打开")));
        QVERIFY(texts[2].startsWith(QStringLiteral("以下文件仍然可以用原来的密码打开：")));
        QVERIFY(texts[2].contains(QDir::toNativeSeparators(app->folder.file("Zendok.bak"))));
        QCOMPARE(texts[2].contains(QStringLiteral("Zendok.db.before-restore")), !remove);
        QCOMPARE(QFile::exists(kept), !remove);
        QVERIFY(!opensWith(app->folder.file("Zendok.tmp"), builtInKey));
    }

    // A backup made while the catalogue had no password is restored without a question, and the
    // user is told that the catalogue now has none and offered to set one; "是" opens 数据库密码.
    void restoreSaysThePasswordChanged()
    {
        app->start();
        QVERIFY(app->login());
        action(mainWindow(), "beifen")->trigger();
        changePassword(QStringLiteral("Before 12"), QStringLiteral("Before 12"));
        app->dialogs.shown.clear();
        app->dialogs.answers << Dialogs::Yes << Dialogs::Yes; // restore it, and set a password
        PromptAnswer answer({});
        action(mainWindow(), "huifu")->trigger();
        QVERIFY(!answer.asked);
        const QString text = app->dialogs.lastText();
        QVERIFY2(text.startsWith(QStringLiteral("备份文件已经恢复，请重新登录！")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("恢复的数据库没有设置数据库密码")), qPrintable(text));
        QCOMPARE(app->dialogs.shown.last().buttons, Dialogs::Yes | Dialogs::No);
        QVERIFY(opensWith(app->folder.file("Zendok.db"), builtInKey));
        // The window opens once the user logged in to the restored catalogue, whose accounts
        // decide who may set its password.
        QVERIFY(!mainWindow()->isVisible());
        QVERIFY(app->login());
        QDialog *window = nullptr;
        QTRY_VERIFY((window = mainWindow()->findChild<QDialog *>(QStringLiteral("dbkey"))) &&
                    window->isVisible());
        QVERIFY(!window->findChild<QLineEdit *>(QStringLiteral("dbkey0"))->isVisible());
    }

    // At the backup's prompt only a password that opens the backup is taken; an empty one is not.
    void restorePromptTakesOnlyTheBackupsPassword()
    {
        app->start();
        QVERIFY(app->login());
        changePassword(QStringLiteral("Backup 12"), QStringLiteral("Backup 12"));
        action(mainWindow(), "beifen")->trigger();
        app->dialogs.answers << Dialogs::No;
        changePassword(QStringLiteral("Now 12345"), QStringLiteral("Now 12345"), QStringLiteral("Backup 12"));
        app->dialogs.shown.clear();
        app->dialogs.answers << Dialogs::Yes; // restore the backup
        PromptAnswer answer({"", "Backup 12"});
        action(mainWindow(), "huifu")->trigger();
        QVERIFY(answer.asked);
        QCOMPARE(answer.wrongTexts, twoTriesLeft.mid(0, 1));
        QVERIFY(opensWith(app->folder.file("Zendok.db"), QStringLiteral("Backup 12")));
        QVERIFY(app->dialogs.lastText().contains(QStringLiteral("恢复的数据库使用备份时的数据库密码")));
    }

    // Killed between replacing the start-up copy and replacing the database, a removal of the
    // password leaves the copy under the built-in key and the database under the password, and the
    // new file beside them: the next start asks for the password instead of calling the database
    // damaged (which it does without that file), and removes the new file once the database opened.
    void killedBeforeTheRenameAsksForThePassword()
    {
        app->start();
        QVERIFY(app->login());
        programSession().connection().waitForBackgroundTask(); // the start-up copy
        const QByteArray underBuiltInKey = readAll(app->folder.file("Zendok.tmp"));
        changePassword(QStringLiteral("Killed 12"), QStringLiteral("Killed 12"));
        programSession().connection().Close();
        // What the kill leaves: the new file under its own name and as the start-up copy.
        for (const char *name : {"Zendok.tmp", "Zendok.db.rekey"}) {
            QFile file(app->folder.file(name));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(underBuiltInKey), underBuiltInKey.size());
        }

        restart();
        app->dialogs.shown.clear();
        PromptAnswer answer({"Killed 12"});
        app->start();
        QVERIFY(answer.asked);
        QVERIFY2(app->dialogs.shown.isEmpty(), qPrintable(app->dialogs.lastText()));
        QVERIFY(app->login());
        QVERIFY(!QFile::exists(app->folder.file("Zendok.db.rekey")));
    }

    // While the catalogue has no password the main window's status bar says so, and its link opens
    // 数据库密码; with a password set it says nothing.
    void statusBarTellsOfTheMissingPassword()
    {
        app->start();
        QVERIFY(app->login());
        auto *notice = mainWindow()->findChild<QLabel *>(QStringLiteral("dbkeyNotice"));
        QVERIFY(notice && notice->isVisible());
        QVERIFY(notice->text().contains(QStringLiteral("尚未设置数据库密码")));
        QVERIFY(notice->text().contains(QStringLiteral(">数据库密码</a>")));
        // The link is the label's last words: a click at its right end.
        QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(notice->width() - 6, notice->height() / 2));
        auto *window = mainWindow()->findChild<QDialog *>(QStringLiteral("dbkey"));
        QVERIFY(window && window->isVisible());
        window->close();
        changePassword(QStringLiteral("Status 12"), QStringLiteral("Status 12"));
        QVERIFY(!notice->isVisible());
    }
};

QTEST_MAIN(TestDatabasePassword)
#include "tst_databasepassword.moc"
