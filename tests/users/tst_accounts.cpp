/*
 * Qt Test suite that drives the account page and the permission page of the main window through
 * real clicks, key presses and input-method commits, then checks the user table directly. Each
 * test function and data row gets a freshly started, logged-in AppFixture from init, and cleanup
 * destroys it. Dialogs raised by the program are recorded in app->dialogs.shown, which lets tests
 * count them and compare their kind and text. The helpers in the anonymous namespace read rows
 * through the session's own connection, and freshLogin repeats the login check on a second
 * connection. Taken together, the tests tie what was typed in the editor to what is stored and to
 * who can log in afterwards.
 */
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "platform/DBGridEh.h"
#include "platform/FDQuery.h"
#include "security/PasswordHash.h"
#include "session/LoginCheck.h"
#include "session/Rights.h"
#include "support/TestSupport.h"
#include "users/AccountPage.h"
#include "users/PermissionPage.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

namespace {
// Every helper below uses the running session's connection, so it sees what the page has just
// written without reconnecting.
FDConnection &db() { return programSession().connection(); }

// accountCount counts every row of the user table, including rows inserted straight into the table
// that the grid never listed.
int accountCount() { return db().ExecSQLScalar(QStringLiteral("select count(*) from user")).toInt(); }
// max(Id) is the newest row only if the last save inserted one; after a refused save it returns
// the highest existing Id, for example 1 while only Admin exists.
int lastAccountId() { return db().ExecSQLScalar(QStringLiteral("select max(Id) from user")).toInt(); }

QString stored(int id, const char *column)
{
    // The column name is pasted into the SQL text and only the id is bound, so callers must pass a
    // literal column name.
    return db()
        .ExecSQLScalar(QStringLiteral("select %1 from user where Id=?").arg(QLatin1String(column)), {id})
        .toString();
}

// The login check of a fresh start, on a connection of its own.
std::optional<int> freshLogin(const QString &name, const QString &password)
{
    // The check runs on a second connection with its own query, the way a new start would, not
    // through the session's connection.
    auto connection = openSecondConnection();
    FDQuery query(connection.get());
    const auto account = checkLogin(query, name, password);
    // Yields the matching account's id, or nothing when the name and password are refused; callers
    // compare with value_or(-1).
    return account ? std::optional<int>(account->id) : std::nullopt;
}
} // namespace

class TestAccounts : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    // Set in init and cleared in cleanup before the fixture is destroyed, so it never outlives the
    // window it points to.
    Tmain *m = nullptr;

    void openPage()
    {
        // Tab sheet 3 holds the account page; every test that touches the account editor or grid
        // calls this first.
        pageControl(m)->setCurrentWidget(tabSheet(m, 3));
        QCOMPARE(accountPage(m)->accountGrid->dataSource(),
                 &accountPage(m)->accountList()); // the page's own
    }
    QList<int> gridIds() const
    {
        QList<int> ids;
        // Column 0 is the hidden Id column, so this yields the listed account ids in display
        // order.
        QAbstractItemModel *model = accountPage(m)->accountGrid->model();
        for (int r = 0; r < model->rowCount(); ++r)
            ids.append(model->index(r, 0).data().toInt());
        return ids;
    }
    void doubleClickRow(int row)
    {
        DBGridEh *grid = accountPage(m)->accountGrid;
        // Column 1 is used because column 0 is hidden and would give an invalid rectangle.
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QVERIFY(cell.isValid());
        // A real double click: the first click's press and release, then the double-click event.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void loadAccount(int id)
    {
        // indexOf gives -1 when the id is not listed, and the QVERIFY below then stops the test.
        const int row = int(gridIds().indexOf(id));
        QVERIFY(row >= 0);
        doubleClickRow(row);
        // A successful double click puts the editor into edit mode, with yonghuid holding the
        // loaded row's id.
        QVERIFY(accountPage(m)->yonghue);
        QCOMPARE(accountPage(m)->yonghuid, id);
    }
    // Types into the editor's boxes as the user would.
    // Keys for plain characters, the input method's commit for the others (as Chinese is typed).
    void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->clear();
        for (QChar c : text) {
            // ASCII characters are sent as key clicks; anything else arrives as an input-method
            // commit, one character per event.
            if (c.unicode() < 0x80) {
                QTest::keyClicks(edit, QString(c));
            } else {
                QInputMethodEvent event;
                event.setCommitString(QString(c));
                QApplication::sendEvent(edit, &event);
            }
        }
        // Confirms the box holds exactly the text, including leading and trailing blanks.
        QCOMPARE(edit->text(), text);
    }
    // Name, post and remark are set directly and only the password is typed; the save is then
    // clicked. The return value is lastAccountId, so it equals the new id only if the save
    // actually added a row.
    int saveNew(const QString &name, const QString &password, const QString &post = {},
                const QString &remark = {})
    {
        accountPage(m)->userNameEdit->setText(name);
        typeInto(accountPage(m)->passwordEdit, password);
        accountPage(m)->postEdit->setText(post);
        accountPage(m)->remarkEdit->setPlainText(remark);
        QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        return lastAccountId();
    }

private Q_SLOTS:
    void init()
    {
        // A new fixture for each test, so one test's rows, rights and dialogs never carry over
        // into the next.
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
        m = mainWindow();
        // Dialogs raised during start and login are cleared, so each test counts only its own.
        app->dialogs.shown.clear();
    }
    void cleanup()
    {
        m = nullptr;
        app.reset();
    }

    void pageLayout()
    {
        openPage();
        // The editor is found by object name; its direct children are the parts checked for
        // overlap below.
        QWidget *editor = tabSheet(m, 3)->findChild<QWidget *>(QStringLiteral("accountEditor"));
        QVERIFY(editor);
        const QList<QWidget *> fields{accountPage(m)->userNameEdit, accountPage(m)->postEdit,
                                      accountPage(m)->passwordEdit, accountPage(m)->remarkEdit};
        // Captions are listed in the same order as fields: user, post, password, remark, from top
        // to bottom.
        const QStringList captions{"用户：", "职务：", "密码：", "备注："};
        for (int i = 0; i < fields.size(); ++i) {
            QVERIFY(fields[i] && fields[i]->parentWidget() == editor);
            QLabel *label = nullptr;
            for (QLabel *l : editor->findChildren<QLabel *>())
                if (l->text() == captions.at(i))
                    label = l;
            QVERIFY2(label, qPrintable(captions.at(i)));
            // Each label sits left of its field at the same top edge, and each field lies below
            // the previous one.
            QVERIFY(label->geometry().right() < fields[i]->x());
            QCOMPARE(label->y(), fields[i]->y());
            if (i > 0)
                QVERIFY(fields[i - 1]->y() < fields[i]->y());
        }
        QCOMPARE(accountPage(m)->saveButton->text(), QStringLiteral("保存"));
        QVERIFY(accountPage(m)->saveButton->x() > accountPage(m)->userNameEdit->geometry().right());
        QCOMPARE(accountPage(m)->passwordEdit->echoMode(), QLineEdit::Password);
        // The whole editor must end above the grid's top edge.
        QVERIFY(editor->geometry().bottom() < accountPage(m)->accountGrid->geometry().top());

        // Each direct child must lie inside the editor, overlap no later sibling, and labels must
        // be wide enough for their text.
        const QList<QWidget *> parts = editor->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (int i = 0; i < parts.size(); ++i) {
            QVERIFY(editor->rect().contains(parts[i]->geometry()));
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!parts[i]->geometry().intersects(parts[j]->geometry()),
                         qPrintable(parts[i]->objectName() + " / " + parts[j]->objectName()));
            if (auto *label = qobject_cast<QLabel *>(parts[i]))
                QVERIFY(label->sizeHint().width() <= label->width());
        }

        // The hint for a loaded account fits its box.
        loadAccount(1);
        // After a load the password box shows a hint, which must fit with 8 pixels to spare.
        QVERIFY(!accountPage(m)->passwordEdit->placeholderText().isEmpty());
        QVERIFY(accountPage(m)->passwordEdit->fontMetrics().horizontalAdvance(
                    accountPage(m)->passwordEdit->placeholderText()) <
                accountPage(m)->passwordEdit->width() - 8);
        // A screenshot is saved only when the environment variable names a directory.
        if (qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR"))
            m->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") + "/accounts.png");
    }

    void listColumns()
    {
        openPage();
        // The second pass runs after a save has refreshed the list, so the column setup must
        // survive a reload.
        for (int pass = 0; pass < 2; ++pass) {
            DBGridEh *g = accountPage(m)->accountGrid;
            QCOMPARE(g->columnCount(), 3); // no password, no remark
            QCOMPARE(accountPage(m)->accountList().fieldName(0).toLower(), QStringLiteral("id"));
            // The hidden first column's title is its own field name; the visible ones are the name
            // and post captions.
            const QStringList titles{accountPage(m)->accountList().fieldName(0), "用户名", "职务"};
            for (int c = 0; c < 3; ++c)
                QCOMPARE(g->columnTitle(c), titles.at(c));
            QVERIFY(g->isColumnHidden(0));
            // Each column as wide as its title with the sort arrow and its names, inside the grid.
            QCOMPARE(cutGridColumns(g, true), QString());
            saveNew(QStringLiteral("新用户"), QStringLiteral("pw"));
        }
    }

    void emptyNameRefused_data()
    {
        QTest::addColumn<bool>("editMode");
        // The same refusal is checked both on a blank editor and with account 1 loaded.
        QTest::newRow("new mode") << false;
        QTest::newRow("edit mode") << true;
    }
    void emptyNameRefused()
    {
        QFETCH(bool, editMode);
        openPage();
        if (editMode)
            loadAccount(1);
        // Account 1's hash is read before the attempt so it can be compared unchanged afterwards.
        const QString hash = stored(1, "passw");
        accountPage(m)->userNameEdit->clear();
        accountPage(m)->postEdit->setText(QStringLiteral("职务"));
        typeInto(accountPage(m)->passwordEdit, QStringLiteral("pw"));
        // The window is made active and focus put on the post box, so the focus check below proves
        // the page moved focus to the name box.
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        accountPage(m)->postEdit->setFocus();
        QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        // Exactly one dialog, of kind box, whose text mentions the user name.
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(app->dialogs.shown.first().kind, QStringLiteral("box"));
        QVERIFY(app->dialogs.lastText().contains(QStringLiteral("用户名")));
        QCOMPARE(QApplication::focusWidget(), accountPage(m)->userNameEdit);
        // Nothing was added and account 1's name, post and hash are unchanged in either mode.
        QCOMPARE(accountCount(), 1);
        QCOMPARE(stored(1, "yonghu"), QStringLiteral("Admin"));
        QCOMPARE(stored(1, "zhiwei"), QStringLiteral("管理员"));
        QCOMPARE(stored(1, "passw"), hash);
        // A refused save leaves the editor in the mode it was in.
        QCOMPARE(accountPage(m)->yonghue, editMode);
    }

    // A new account logs in with exactly the name and password typed, and with nothing else.
    void newAccountLogsInWithExactlyWhatWasTyped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("otherName");     // must not log in
        QTest::addColumn<QString>("otherPassword"); // must not log in
        // Each row pairs the right name and password with near misses differing by case, blanks, a
        // doubled quote or one space; all must be refused, so the login compares exactly.
        QTest::newRow("case and blanks") << " Zhang San "
                                         << " Pass Word "
                                         << "Zhang San"
                                         << "pass word";
        QTest::newRow("quotes") << "O'Brien"
                                << "p'w\"x"
                                << "O''Brien"
                                << "p'w";
        QTest::newRow("chinese") << "张三"
                                 << "密码 一"
                                 << "张 三"
                                 << "密码一";
        // An empty password must work and a single blank must not, while Guest differs from guest
        // only in case.
        QTest::newRow("empty password") << "guest"
                                        << ""
                                        << "Guest"
                                        << " ";
    }
    void newAccountLogsInWithExactlyWhatWasTyped()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, otherName);
        QFETCH(QString, otherPassword);
        openPage();
        // Post and remark carry blanks and a line break, to show they are stored verbatim.
        const int id = saveNew(name, password, QStringLiteral(" 馆员 "), QStringLiteral("备注\n第二行"));
        QVERIFY(app->dialogs.shown.isEmpty());
        QCOMPARE(accountCount(), 2);
        QCOMPARE(stored(id, "yonghu"), name);
        QCOMPARE(stored(id, "zhiwei"), QStringLiteral(" 馆员 "));
        QCOMPARE(stored(id, "beizhu"), QStringLiteral("备注\n第二行"));
        const QString hash = stored(id, "passw");
        // The stored value is a hash and never contains the typed password; the empty password is
        // skipped because every string contains it.
        QVERIFY(PasswordHash::isHash(hash));
        if (!password.isEmpty())
            QVERIFY(!hash.contains(password));
        // The right pair logs in as the new id, while swapping in either near miss is refused.
        QCOMPARE(freshLogin(name, password).value_or(-1), id);
        QVERIFY(!freshLogin(otherName, password));
        QVERIFY(!freshLogin(name, otherPassword));

        // Only the name box is emptied; the list shows the new account.
        QVERIFY(!accountPage(m)->yonghue);
        QCOMPARE(accountPage(m)->userNameEdit->text(), QString());
        QCOMPARE(accountPage(m)->passwordEdit->text(), password);
        QCOMPARE(accountPage(m)->postEdit->text(), QStringLiteral(" 馆员 "));
        QCOMPARE(accountPage(m)->remarkEdit->toPlainText(), QStringLiteral("备注\n第二行"));
        // The list shows Admin first, then the new account.
        QCOMPARE(gridIds(), (QList<int>{1, id}));
    }

    // The real next start: the login window accepts the new account.
    void newAccountLogsInAtTheNextStart()
    {
        openPage();
        saveNew(QStringLiteral(" Li Si"), QStringLiteral("Secret 1"));
        // The program is ended and begun again, so the next login goes through the real login
        // window.
        endProgram();
        beginProgram();
        app->start();
        // The name without its leading blank is refused, and so is the password in another case.
        QVERIFY(!app->login(QStringLiteral("Li Si"), QStringLiteral("Secret 1")));
        QVERIFY(!app->login(QStringLiteral(" Li Si"), QStringLiteral("secret 1")));
        QVERIFY(app->login(QStringLiteral(" Li Si"), QStringLiteral("Secret 1")));
        // The session keeps the name exactly as stored, leading blank included.
        QCOMPARE(programSession().accountName(), QStringLiteral(" Li Si"));
    }

    // Loading never shows the password; the box's hint says an empty box keeps it.
    void loadLeavesPasswordBoxEmpty()
    {
        // The remark is written straight to the table before the page opens, so only the load can
        // put it into the box.
        db().ExecSQL(QStringLiteral("update user set beizhu='总管' where Id=1"));
        openPage();
        // Leftover text in both boxes must be replaced by the load: the name by the stored one,
        // the password by nothing.
        accountPage(m)->passwordEdit->setText(QStringLiteral("left over"));
        accountPage(m)->userNameEdit->setText(QStringLiteral("left over"));
        loadAccount(1);
        QCOMPARE(accountPage(m)->userNameEdit->text(), QStringLiteral("Admin"));
        QCOMPARE(accountPage(m)->postEdit->text(), QStringLiteral("管理员"));
        QCOMPARE(accountPage(m)->remarkEdit->toPlainText(), QStringLiteral("总管"));
        QCOMPARE(accountPage(m)->passwordEdit->text(), QString());
        QCOMPARE(accountPage(m)->passwordEdit->placeholderText(), QStringLiteral("留空则保留原密码"));
        // A load does not count as editing the password.
        QVERIFY(!accountPage(m)->yonghupassEdited);
        QVERIFY(app->dialogs.shown.isEmpty());
    }

    // Saving a loaded account: its hash stays unless the user typed in the box; whatever was typed,
    // the empty text included, becomes the password.
    void passwordAfterLoad_data()
    {
        // Each character is one key press, with "\b" sent as Backspace.
        QTest::addColumn<QString>("keys");     // typed into the password box; "\b" erases
        QTest::addColumn<QString>("password"); // the one that logs in afterwards
        // The untouched row expects the password already stored for Admin to keep working.
        QTest::newRow("untouched") << ""
                                   << "580917";
        QTest::newRow("typed") << "Neu pw"
                               << "Neu pw";
        // Typing and erasing leaves the box empty but edited, so the save stores the empty
        // password.
        QTest::newRow("typed then erased") << "x\b"
                                           << "";
    }
    void passwordAfterLoad()
    {
        QFETCH(QString, keys);
        QFETCH(QString, password);
        openPage();
        const QString before = stored(1, "passw");
        loadAccount(1);
        accountPage(m)->postEdit->setText(QStringLiteral("馆长"));
        for (QChar c : keys) {
            if (c == u'\b')
                QTest::keyClick(accountPage(m)->passwordEdit, Qt::Key_Backspace);
            else
                QTest::keyClicks(accountPage(m)->passwordEdit, QString(c));
        }
        // When keys were typed and the box ended up empty, the hint changes to warn that the
        // password will be empty.
        if (!keys.isEmpty() && accountPage(m)->passwordEdit->text().isEmpty())
            QCOMPARE(accountPage(m)->passwordEdit->placeholderText(),
                     QStringLiteral("保存后密码为空")); // the hint no longer promises to keep it
        QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        QVERIFY(app->dialogs.shown.isEmpty());
        QCOMPARE(accountCount(), 1); // updated, not added
        QCOMPARE(stored(1, "zhiwei"), QStringLiteral("馆长"));
        QCOMPARE(stored(1, "yonghu"), QStringLiteral("Admin"));
        // Only the untouched row must keep the stored hash byte for byte; the other rows are
        // checked through login.
        if (keys.isEmpty())
            QCOMPARE(stored(1, "passw"), before);
        QCOMPARE(freshLogin(QStringLiteral("Admin"), password).value_or(-1), 1);
        // Once the password changed, the earlier one no longer logs in.
        if (password != QStringLiteral("580917"))
            QVERIFY(!freshLogin(QStringLiteral("Admin"), QStringLiteral("580917")));
        // After the save the editor is back in new mode and the password hint is gone.
        QVERIFY(!accountPage(m)->yonghue);
        QCOMPARE(accountPage(m)->passwordEdit->placeholderText(), QString());
    }

    // The editor says whether 保存 changes the loaded account or adds one.
    void editorStateSaysWhatTheNextSaveDoes()
    {
        openPage();
        // The state label reads new before a load and names the account while it is being edited.
        QCOMPARE(accountPage(m)->accountEditorState->text(), QStringLiteral("新建"));
        loadAccount(1);
        QCOMPARE(accountPage(m)->accountEditorState->text(), QStringLiteral("正在修改：Admin"));
        // Saving with no change still updates the loaded row instead of adding one, and resets the
        // label.
        QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(accountCount(), 1); // the loaded account was changed
        QCOMPARE(accountPage(m)->accountEditorState->text(), QStringLiteral("新建"));
    }

    // An untouched save does not undo a password change made meanwhile in the password window.
    void untouchedSaveKeepsAChangeMadeMeanwhile()
    {
        openPage();
        loadAccount(1);
        // The hash is changed directly in the table after the load, as another window would change
        // it.
        const QString changed = PasswordHash::hash(QStringLiteral("changed"));
        db().ExecSQL(QStringLiteral("update user set passw=? where Id=1"), {changed});
        QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        // Saving with the password box untouched must not write back the hash seen at load time.
        QCOMPARE(stored(1, "passw"), changed);
    }

    // A login names one account: a second account of a name is refused with a message and nothing
    // is written, as is renaming an account to another's name; an account keeps its own name.
    void oneNameOneAccount()
    {
        openPage();
        app->dialogs.shown.clear();
        // A second account named Admin is refused with exactly one message, and its password does
        // not log in as Admin.
        saveNew(QStringLiteral("Admin"), QStringLiteral("other"));
        QCOMPARE(accountCount(), 1);
        const QStringList refused{"用户名“Admin”已经有别的用户在用，请换一个用户名。用户没有保存。"};
        QCOMPARE(app->dialogs.texts(), refused);
        QVERIFY(!freshLogin(QStringLiteral("Admin"), QStringLiteral("other")));

        // Wang is saved first, to check renaming an existing account to a name already taken.
        const int wang = saveNew(QStringLiteral("Wang"), QStringLiteral("pw"));
        QCOMPARE(accountCount(), 2);
        loadAccount(wang);
        app->dialogs.shown.clear();
        // Renaming to Admin gives the same message and leaves Wang's stored name as it was.
        accountPage(m)->userNameEdit->setText(QStringLiteral("Admin"));
        QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(app->dialogs.texts(), refused);
        QCOMPARE(stored(wang, "yonghu"), QStringLiteral("Wang"));
        // Saving under the account's own name is not a clash; the post change is written and no
        // row is added.
        accountPage(m)->userNameEdit->setText(QStringLiteral("Wang"));
        accountPage(m)->postEdit->setText(QStringLiteral("post"));
        QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(stored(wang, "zhiwei"), QStringLiteral("post"));
        QCOMPARE(accountCount(), 2);
    }

    // The loaded account was deleted before the save: it comes back as a new row with its password.
    void deletedMeanwhileIsSavedAsNew()
    {
        openPage();
        const int id = saveNew(QStringLiteral("Wang"), QStringLiteral("pw1"), QStringLiteral("post"));
        loadAccount(id);
        // Deleting through the action while the account is loaded shows only a success message.
        action(m, "yonghdel")->trigger();
        QCOMPARE(app->dialogs.texts(), QStringList{"用户删除成功！"});
        QCOMPARE(accountCount(), 1);
        QVERIFY(accountPage(m)->yonghue); // a delete leaves the editor as it is
        // The editor still holds the deleted account, so the save must insert a new row instead of
        // updating a missing one.
        QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(accountCount(), 2);
        const int again = lastAccountId();
        // The recreated row gets a higher id, keeps name and post, and logs in with pw1.
        QVERIFY(again > id);
        QCOMPARE(stored(again, "yonghu"), QStringLiteral("Wang"));
        QCOMPARE(stored(again, "zhiwei"), QStringLiteral("post"));
        QCOMPARE(freshLogin(QStringLiteral("Wang"), QStringLiteral("pw1")).value_or(-1), again);
        QCOMPARE(gridIds(), (QList<int>{1, again}));
    }

    // No question before, the account is gone from table and list; deleting oneself ends nothing.
    void deleteShowsMessageAndRowIsGone()
    {
        openPage();
        const int other = saveNew(QStringLiteral("Zhao"), QStringLiteral("pw"));
        // A new account starts with no right: given every right, Zhao can set rights once Admin is gone.
        QVERIFY(Rights::save(db(), other, Rights::AccountRights::all()) == Rights::SaveResult::Saved);
        app->dialogs.shown.clear();
        // Row 0 is the logged-in Admin account.
        accountPage(m)->accountGrid->setCurrentRow(0); // the logged-in Admin
        // MenuItem10 of PopupMenu4 is the delete entry, as the data rows of the empty-list test
        // also show.
        QAction *item = menu(m, "PopupMenu4")->findChild<QAction *>(QStringLiteral("MenuItem10"));
        QVERIFY(item);
        item->trigger();
        // Exactly one box with only an OK button, so the delete asks no question first.
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(app->dialogs.shown.first().kind, QStringLiteral("box"));
        QCOMPARE(app->dialogs.shown.first().buttons, int(Dialogs::Ok));
        QCOMPARE(app->dialogs.lastText(), QStringLiteral("用户删除成功！"));
        QCOMPARE(accountCount(), 1);
        QCOMPARE(stored(other, "yonghu"), QStringLiteral("Zhao"));
        QCOMPARE(gridIds(), QList<int>{other});
        // Deleting the logged-in account leaves the main window open, and switching tabs raises no
        // further dialog.
        QVERIFY(m->isVisible());
        pageControl(m)->setCurrentWidget(tabSheet(m, 1));
        QCOMPARE(app->dialogs.shown.size(), 1);
    }

    // With nothing listed, "修改" and "删除" say so in the error box and change nothing.
    void emptyListRefusesEditAndDelete_data()
    {
        QTest::addColumn<QString>("action");
        // Each row triggers one menu entry: MenuItem11 for 修改, MenuItem10 for 删除.
        QTest::newRow("修改") << "MenuItem11";
        QTest::newRow("删除") << "MenuItem10";
    }
    void emptyListRefusesEditAndDelete()
    {
        QFETCH(QString, action);
        // The table is emptied before the page opens, so the grid lists nothing.
        db().ExecSQL(QStringLiteral("delete from user"));
        openPage();
        QCOMPARE(gridIds(), QList<int>{});
        // A row is added behind the grid's back, so the action must go by the empty list and not
        // by the table.
        db().ExecSQL(QStringLiteral("insert into user(yonghu) values('unlisted')"));
        QAction *item = menu(m, "PopupMenu4")->findChild<QAction *>(action);
        QVERIFY(item);
        item->trigger();
        QCOMPARE(app->dialogs.shown.size(), 1);
        // One error dialog; the unlisted row stays and the editor stays blank in new mode.
        QCOMPARE(app->dialogs.shown.first().kind, QStringLiteral("error"));
        QCOMPARE(accountCount(), 1);
        QVERIFY(!accountPage(m)->yonghue);
        QCOMPARE(accountPage(m)->userNameEdit->text(), QString());
    }

    // Every visit rebuilds the page: every account in the combo box, the five areas, four boxes each,
    // showing the chosen account's rights (every right while it has none stored).
    void permissionPageRebuiltOnEveryVisit()
    {
        openPage();
        // Two accounts of one name, as a file of an earlier version may hold: each is listed.
        db().ExecSQL(QStringLiteral("insert into user(yonghu, passw) values('Admin', ?)"),
                     {PasswordHash::hash(QStringLiteral("x"))});
        const int second = lastAccountId();
        const int third = saveNew(QStringLiteral("编辑"), QStringLiteral("y"));
        // Tab sheet 5 holds the permission page.
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        const QList<QListWidget *> lists{permissionPage(m)->viewList, permissionPage(m)->addList,
                                         permissionPage(m)->modifyList, permissionPage(m)->deleteList};
        // Checks the combo lists the given ids and names in order, and that each of the four lists
        // has five checkable, checked rows, with area names only in the view list.
        auto checkFresh = [&](const QList<std::pair<int, QString>> &accounts) {
            QCOMPARE(permissionPage(m)->accountBox->count(), accounts.size());
            for (int i = 0; i < accounts.size(); ++i) {
                QCOMPARE(permissionPage(m)->accountBox->itemData(i).toInt(), accounts[i].first);
                QCOMPARE(permissionPage(m)->accountBox->itemText(i), accounts[i].second);
            }
            const QStringList areas{"2图书列表", "3作者资料", "4用户维护", "5新增图书", "6系统管理"};
            for (QListWidget *list : lists) {
                QCOMPARE(list->count(), 5);
                for (int r = 0; r < 5; ++r) {
                    QListWidgetItem *item = list->item(r);
                    QCOMPARE(item->text(), list == permissionPage(m)->viewList ? areas.at(r) : QString());
                    QVERIFY(item->flags() & Qt::ItemIsUserCheckable);
                    QCOMPARE(item->checkState(), Qt::Checked);
                }
            }
        };
        checkFresh({{1, "Admin"}, {second, "Admin"}, {third, "编辑"}});
        // A failed QCOMPARE inside the lambda returns only from the lambda, so the test stops here
        // itself.
        if (QTest::currentTestFailed())
            return;

        // Ticks left unsaved are gone after leaving the page.
        for (QListWidget *list : lists)
            list->item(2)->setCheckState(Qt::Unchecked);
        db().ExecSQL(QStringLiteral("delete from user where Id=?"), {second});
        // The fourth account is inserted directly with no rights stored, so it must show every
        // right ticked.
        db().ExecSQL(QStringLiteral("insert into user(yonghu) values('新来的')"));
        const int fourth = int(db().lastInsertRowId());
        // Leaving for tab 1 and coming back to tab 5 is what rebuilds the page.
        pageControl(m)->setCurrentWidget(tabSheet(m, 1));
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        checkFresh({{1, "Admin"}, {third, "编辑"}, {fourth, "新来的"}});
        QVERIFY(app->dialogs.shown.isEmpty());
    }

    // Headings above the four lists, rows on one grid, every row visible, buttons to the right.
    void permissionPageLayout()
    {
        // This test never opens the account page; it goes straight to the permission tab.
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        QWidget *panel = tabSheet(m, 5)->findChild<QWidget *>(QStringLiteral("permissionPanel"));
        QVERIFY(panel);
        const QList<QListWidget *> lists{permissionPage(m)->viewList, permissionPage(m)->addList,
                                         permissionPage(m)->modifyList, permissionPage(m)->deleteList};
        // Headings are in list order: view, add, modify, delete.
        const QStringList headings{"查看权限：", "新增", "修改", "删除"};
        for (int i = 0; i < 4; ++i) {
            QListWidget *list = lists[i];
            QCOMPARE(list->parentWidget(), panel);
            // Lists run left to right without overlap; each heading sits above its list,
            // left-aligned, and wide enough for its text.
            if (i > 0)
                QVERIFY(list->x() > lists[i - 1]->geometry().right());
            QLabel *heading = nullptr;
            for (QLabel *l : panel->findChildren<QLabel *>())
                if (l->text() == headings.at(i))
                    heading = l;
            QVERIFY2(heading, qPrintable(headings.at(i)));
            QVERIFY(heading->geometry().bottom() < list->y());
            QCOMPARE(heading->x(), list->x());
            QVERIFY(heading->sizeHint().width() <= heading->width());
            // Every row must be fully visible, and, mapped onto the panel, share top and height
            // with the same row of the first list.
            for (int r = 0; r < 5; ++r) {
                const QRect rect = list->visualItemRect(list->item(r));
                QVERIFY(list->viewport()->rect().contains(rect));
                const QRect onPanel(list->viewport()->mapTo(panel, rect.topLeft()), rect.size());
                const QListWidget *first = lists[0];
                const QRect firstRow = first->visualItemRect(first->item(r));
                QCOMPARE(onPanel.top(), first->viewport()->mapTo(panel, firstRow.topLeft()).y());
                QCOMPARE(onPanel.height(), firstRow.height());
            }
        }
        QVERIFY(permissionPage(m)->accountBox->geometry().bottom() < permissionPage(m)->viewList->y());
        const QList<QPushButton *> buttons{permissionPage(m)->saveButton, permissionPage(m)->readButton,
                                           permissionPage(m)->selectAllButton};
        const QStringList captions{"保存权限", "读入权限", "全选"};
        // Buttons stand right of the delete list, one below another, and each caption fits with 8
        // pixels to spare.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(buttons[i]->text(), captions.at(i));
            QVERIFY(buttons[i]->x() > permissionPage(m)->deleteList->geometry().right());
            if (i > 0)
                QVERIFY(buttons[i]->y() > buttons[i - 1]->geometry().bottom());
            QVERIFY(buttons[i]->fontMetrics().horizontalAdvance(captions.at(i)) < buttons[i]->width() - 8);
        }
        // No direct child of the panel may leave it or overlap another.
        const QList<QWidget *> parts = panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (int i = 0; i < parts.size(); ++i) {
            QVERIFY(panel->rect().contains(parts[i]->geometry()));
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY(!parts[i]->geometry().intersects(parts[j]->geometry()));
        }
        if (qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR")) {
            // One add box is ticked just before the screenshot.
            permissionPage(m)->addList->item(1)->setCheckState(Qt::Checked);
            m->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") + "/permissions.png");
        }
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test, with init and cleanup
// around every test function and data row.
QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
