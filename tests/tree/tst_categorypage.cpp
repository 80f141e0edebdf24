// The category tree's page alone: made with a session on a scratch catalogue, its controls placed in
// a plain window, without the main window.
#include "session/DataFile.h"
#include "session/Rights.h"
#include "support/TestSupport.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestCategoryPage : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkFolder> folder;
    std::unique_ptr<Dialogs::Recorder> dialogs;
    std::unique_ptr<Session> session;
    std::unique_ptr<QWidget> window;
    QAction *refreshBooks = nullptr;
    int booksShown = 0;
    CategoryPage *page = nullptr;

    int categoryCount()
    {
        return session->connection()
            .ExecSQLScalar(QStringLiteral("select count(*) from hetongfenname"))
            .toInt();
    }
    QString label(const char *name) const
    {
        return named<QLabel>(window.get(), QString::fromLatin1(name))->text();
    }
    // A left click on the node in the tree's viewport, as the user selects it.
    bool click(int key)
    {
        CategoryTreeView *tree = page->tree();
        if (!tree->indexOf(key).isValid())
            return false;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->keyRect(key).center());
        return tree->currentKey() == key;
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<TempWorkFolder>();
        dialogs = std::make_unique<Dialogs::Recorder>();
        session = std::make_unique<Session>();
        QVERIFY(DataFile::open(session->connection()).created);
        Rights::ensureTable(session->connection());
        session->logIn(1, QStringLiteral("Admin"));
        window = std::make_unique<QWidget>();
        refreshBooks = new QAction(window.get());
        booksShown = 0;
        page = new CategoryPage(
            session->pageContext(), refreshBooks, [this] { ++booksShown; }, window.get());
        auto *column = new QVBoxLayout(window.get());
        column->addWidget(page->captionBar());
        column->addWidget(page->tree(), 1);
        column->addWidget(page->labels());
        window->resize(500, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        bool loaded = false;
        page->load([&loaded] { loaded = true; });
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 10000);
    }
    void cleanup()
    {
        window.reset();
        session.reset();
        dialogs.reset();
        folder.reset();
    }

    // A click selects the category: the labels show it and its parent, its books are listed, and the
    // book list is brought forward.
    void clickShowsTheCategory()
    {
        QCOMPARE(page->tree()->model()->rowCount(), 1);
        QSignalSpy listed(refreshBooks, &QAction::triggered);
        QVERIFY(click(8));
        QCOMPARE(label("lblNodeCaption"), page->selectedCaption());
        QCOMPARE(label("lblNodeIndex"), QStringLiteral("8"));
        QCOMPARE(label("lblParentIndex"), QStringLiteral("1"));
        QCOMPARE(page->selectedCategory(), 8);
        QCOMPARE(listed.count(), 1);
        QCOMPARE(booksShown, 1);
    }

    // The caption typed and the buttons add a category under the one selected; the tree's menu
    // deletes it after asking.
    void addByButtonDeleteByMenu()
    {
        QVERIFY(click(1));
        auto *caption = named<QLineEdit>(window.get(), QStringLiteral("edtCaption"));
        caption->selectAll();
        QTest::keyClicks(caption, QStringLiteral("Poetry"));
        QTest::mouseClick(named<QPushButton>(window.get(), QStringLiteral("btnAddChild")), Qt::LeftButton);
        QCOMPARE(categoryCount(), 10);
        const QModelIndex added = page->tree()->indexOf(10);
        QVERIFY(added.isValid());
        QCOMPARE(added.data().toString(), QStringLiteral("Poetry"));
        QCOMPARE(TTreeUtils::nodeData(added.parent()).Index, 1);

        QVERIFY(click(10));
        dialogs->answers = {Dialogs::Yes};
        named<QAction>(page->actions().treeMenu, QStringLiteral("N3"))->trigger();
        QCOMPARE(dialogs->shown.last().text, QStringLiteral("你确认要删除\"Poetry\"吗?"));
        QCOMPARE(categoryCount(), 9);
        QVERIFY(!page->tree()->indexOf(10).isValid());
    }
};

QTEST_MAIN(TestCategoryPage)
#include "tst_categorypage.moc"
