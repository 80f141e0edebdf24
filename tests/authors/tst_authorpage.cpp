// The author page alone: made with a session on a scratch catalogue and its subsystem's commands,
// without the main window.
#include "authors/AuthorCommands.h"
#include "authors/AuthorPage.h"
#include "platform/DBGridEh.h"
#include "session/DataFile.h"
#include "session/Rights.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

// Builds the author page outside the main window for each test: a scratch catalogue holding two
// authors, a logged-in session, and the page that AuthorCommands makes on a plain window. The
// pointers to commands and page are not owned here; commands is parented to the window, so
// resetting the window deletes it.
class TestAuthorPage : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkFolder> folder;
    std::unique_ptr<Dialogs::Recorder> dialogs;
    std::unique_ptr<Session> session;
    std::unique_ptr<QWidget> window;
    AuthorCommands *commands = nullptr;
    AuthorPage *page = nullptr;

    int authorCount() const
    {
        return session->connection().ExecSQLScalar(QStringLiteral("select count(*) from wldw")).toInt();
    }
    // A model may hold only some rows until asked for more, so all of them are fetched before
    // counting. Without a model the result is -1, which fails any row comparison.
    int gridRows() const
    {
        QAbstractItemModel *model = page->authorGrid->model();
        while (model && model->canFetchMore({}))
            model->fetchMore({});
        return model ? model->rowCount() : -1;
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<TempWorkFolder>();
        dialogs = std::make_unique<Dialogs::Recorder>();
        session = std::make_unique<Session>();
        // The catalogue must be new, or the counts of 2 and 3 below would include older rows.
        QVERIFY(DataFile::open(session->connection()).created);
        Rights::ensureTable(session->connection());
        session->logIn(1, QStringLiteral("Admin"));
        // Two authors, so a refresh that works lists exactly 2 rows.
        for (const char *name : {"甲", "乙"})
            session->connection().ExecSQL(QStringLiteral("insert into wldw(mingchen) values(?)"),
                                          {QString::fromUtf8(name)});
        window = std::make_unique<QWidget>();
        commands = new AuthorCommands(window.get());
        page = commands->createPage(session->pageContext(), window.get());
        page->resize(900, 600);
        window->resize(900, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        // The window, and the commands and page on it, go before the session they were made with.
        window.reset();
        session.reset();
        dialogs.reset();
        folder.reset();
    }

    // List, add, delete: the page's own actions and the grid's menu, as the user reaches them.
    void listAddDelete()
    {
        QCOMPARE(commands->refresh()->objectName(), QStringLiteral("wanglaisua"));
        commands->refresh()->trigger();
        QCOMPARE(gridRows(), 2);

        QTest::keyClicks(page->nameEdit, QStringLiteral("Bing"));
        QTest::mouseClick(page->saveButton, Qt::LeftButton);
        // An empty recorder means the save raised no message at all, error or otherwise.
        QVERIFY(dialogs->shown.isEmpty());
        QCOMPARE(authorCount(), 3);
        QCOMPARE(gridRows(), 3);

        DBGridEh *grid = page->authorGrid;
        const QRect cell = grid->visualRect(grid->model()->index(0, 1));
        // Clicking column 1 of row 0 makes that author the current row, which the menu's delete
        // acts on.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QAction *remove = commands->gridMenu()->findChild<QAction *>(QStringLiteral("MenuItem6"));
        QVERIFY(remove);
        remove->trigger();
        QCOMPARE(dialogs->texts(), QStringList{"单位删除成功！"});
        QCOMPARE(authorCount(), 2);
        QCOMPARE(gridRows(), 2);
    }

    // The page asks the session for the right: an account without it deletes nothing.
    void deleteNeedsTheSessionsRight()
    {
        commands->refresh()->trigger();
        // Rights are taken away only after the list is filled, so a row is current and only the
        // missing right can stop the delete.
        session->setRights(Rights::AccountRights::none());
        commands->remove()->trigger();
        QCOMPARE(dialogs->shown.size(), 1);
        QCOMPARE(dialogs->shown.first().kind, QStringLiteral("error"));
        QCOMPARE(authorCount(), 2);
    }
};

QTEST_MAIN(TestAuthorPage)
#include "tst_authorpage.moc"
