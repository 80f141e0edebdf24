/*
 * Tests the password-change window of the logged-in account. Each test function gets a fresh
 * AppFixture that starts, logs in and shows the window, so every data row begins from the same
 * stored hash. windowLayout checks how the window looks, that its status bar fits and its tab
 * order. change fills the three fields, clicks the button and reads back the stored hash of
 * account 1 to see which password it now accepts. The data rows pin down the order in which the
 * window checks its fields and how it treats blanks in each field.
 */
#include "app/Formlogin.h"
#include "app/Startup.h"
#include "security/PasswordHash.h"
#include "support/TestSupport.h"
#include "users/Formpassedit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// One AppFixture per test function: init builds it and cleanup drops it, so no login, dialog
// record or stored password carries over from one data row to the next.
class TestPassedit : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;

    // Reads the stored password of account 1 straight from the table, so the test sees what was
    // written, not what a field shows. The change rows treat account 1 as the logged-in account,
    // since its old password is what they expect to keep working after a refusal.
    QString storedHash()
    {
        return forms::login->FDConnection1.ExecSQLScalar("select passw from user where Id=1").toString();
    }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
        // The login records dialogs of its own; clearing them leaves only the boxes raised by the
        // password window for change to compare.
        app->dialogs.shown.clear();
        // Every test reaches the window through the global forms::passedit pointer, which must
        // therefore exist once the fixture has started and logged in.
        forms::passedit->show();
    }
    void cleanup() { app.reset(); }

    void windowLayout()
    {
        Tpassedit *w = forms::passedit;
        QCOMPARE(w->windowTitle(), QStringLiteral("密码修改"));
        for (QLineEdit *e : {w->Edit1, w->Edit2, w->Edit3}) {
            QCOMPARE(e->echoMode(), QLineEdit::Password);
            QVERIFY(e->text().isEmpty());
        }
        QCOMPARE(w->Button2->text(), QStringLiteral("修改密码"));
        QCOMPARE(w->findChild<QLabel *>("panel5")->text(), QStringLiteral("版本：V1.01"));
        // The status bar is whole inside the window: no pane cut, the version shown in full.
        const QStringList panes{"panel1", "panel2", "panel3", "panel4", "panel5"};
        // QTRY_COMPARE polls until the layout settles; an empty string from cutStatusPanes means
        // no listed pane is clipped by the window edge.
        QTRY_COMPARE(cutStatusPanes(w, panes), QString());
        // The window has to be active before focusWidget can say anything about its first focus,
        // so the test waits for activation.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(QApplication::focusWidget(), w->Button2); // the button holds the focus at first
        for (QWidget *next : {static_cast<QWidget *>(w->Edit2), static_cast<QWidget *>(w->Edit3),
                              static_cast<QWidget *>(w->Edit1)}) {
            // Tab goes to whichever widget holds focus, so the cycle runs from the button through
            // Edit2 and Edit3 and wraps to Edit1. A wrong order fails at the step where it goes
            // astray.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // Columns: the three texts typed, the single dialog text expected, and the password that must
    // verify against the stored hash afterwards. On a refusal that is the account's unchanged old
    // password.
    void change_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("loginWith"); // the password that logs in afterwards
        // A quote in the new password is stored as plain text: the hash afterwards verifies
        // "new'pw".
        QTest::newRow("changed") << "580917"
                                 << "new'pw"
                                 << "new'pw"
                                 << "密码修改成功"
                                 << "new'pw";
        // A trailing blank only in the confirmation still counts as the same password, and the
        // stored password is the new-password field as typed, "abc" without the blank.
        QTest::newRow("confirmation trailing blank") << "580917"
                                                     << "abc"
                                                     << "abc "
                                                     << "密码修改成功"
                                                     << "abc";
        // The mirror case: the confirmation lacks the blank, yet the new-password field "abc " is
        // stored with its blank, so only the comparison ignores trailing blanks.
        QTest::newRow("stored with its blank") << "580917"
                                               << "abc "
                                               << "abc"
                                               << "密码修改成功"
                                               << "abc ";
        // An empty new password with an empty confirmation is accepted and stored; an empty text
        // then logs in.
        QTest::newRow("empty new password") << "580917"
                                            << ""
                                            << ""
                                            << "密码修改成功"
                                            << "";
        QTest::newRow("confirmation differs") << "580917"
                                              << "abc"
                                              << "abd"
                                              << "确认密码不同"
                                              << "580917";
        // A wrong old password together with a differing confirmation reports the confirmation, so
        // the window compares new password and confirmation before it checks the old password.
        QTest::newRow("differs checked before old") << "wrong"
                                                    << "abc"
                                                    << "abd"
                                                    << "确认密码不同"
                                                    << "580917";
        // The old password with a trailing blank is refused, so unlike the confirmation it is
        // compared exactly.
        QTest::newRow("old in other case") << "580917 "
                                           << "abc"
                                           << "abc"
                                           << "原密码错误！"
                                           << "580917";
        // A quoted text typed as the old password is refused like any other wrong text, and the
        // stored hash still verifies the old password.
        QTest::newRow("old injection stays text") << "' or '1'='1"
                                                  << "abc"
                                                  << "abc"
                                                  << "原密码错误！"
                                                  << "580917";
    }
    void change()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        QFETCH(QString, loginWith);
        Tpassedit *w = forms::passedit;
        w->Edit1->setText(oldPassword);
        w->Edit2->setText(newPassword);
        w->Edit3->setText(confirmation);
        QTest::mouseClick(w->Button2, Qt::LeftButton);
        // Exactly one dialog must appear, with exactly the expected text.
        QCOMPARE(app->dialogs.texts(), QStringList{message});
        QVERIFY(w->isVisible());
        // After success or refusal the window stays open and keeps what was typed.
        QCOMPARE(w->Edit2->text(), newPassword); // texts stay
        const QString stored = storedHash();
        // Whatever happened, the column still holds a hash, never the plain text.
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(PasswordHash::verify(stored, loginWith));
        // Skipped when the password typed as old is the one still expected to verify; otherwise
        // the old text must no longer match, e.g. "wrong" in the refusal rows or the real old
        // password after a change.
        if (loginWith != oldPassword)
            QVERIFY(!PasswordHash::verify(stored, oldPassword));
    }
};

QTEST_MAIN(TestPassedit)
#include "tst_passedit.moc"
