/*
 * Drives the category commands through the whole application. Each test starts its own AppFixture,
 * logs in and waits for the category tree. It then works through the main window's named widgets
 * and actions and the category page's drop handler, and checks rows with direct queries on the
 * program session's connection. Dialogs are recorded and answered from a prepared answer list, so
 * confirmations and errors are checked without input. Tests count on the nine seed rows and keys 1
 * to 9 at the start.
 */
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "books/BookListPage.h"
#include "platform/DBGridEh.h"
#include "support/TestSupport.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace {
FDConnection &db() { return programSession().connection(); }
QString row(int key)
{
    const QVariant v = db().ExecSQLScalar(
        QStringLiteral("select PID || ':' || CAPTION from hetongfenname where Id=%1").arg(key));
    return v.isNull() ? QStringLiteral("<none>") : v.toString();
}
int categoryCount() { return db().ExecSQLScalar("select count(*) from hetongfenname").toInt(); }
} // namespace

class TestTreeCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    // The current fixture's main window; init sets it again for every test.
    Tmain *m = nullptr;

private Q_SLOTS:
    // Dialogs recorded during login and loading are cleared so each test sees only its own.
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
        m = mainWindow();
        QVERIFY(waitForTree());
        app->dialogs.shown.clear();
    }
    void cleanup() { app.reset(); }

    // After login the root holds the seven top-level categories. It and its first child are
    // expanded, and that child's own child is 言情小说.
    void treeShowsSeedExpanded()
    {
        const QAbstractItemModel *model = categoryTree(m)->model();
        QCOMPARE(model->rowCount(), 1);
        const QModelIndex root = model->index(0, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("图书分类"));
        QCOMPARE(model->rowCount(root), 7);
        QVERIFY(categoryTree(m)->isExpanded(root));
        QVERIFY(categoryTree(m)->isExpanded(model->index(0, 0, root)));
        QCOMPARE(model->index(0, 0, model->index(0, 0, root)).data().toString(), QStringLiteral("言情小说"));
    }

    // Keys and parents of added categories, by what is selected.
    void addCommands_data()
    {
        // The same placement rules as the tree tests, reached through the buttons; the expected
        // parent follows from the selection and the command.
        QTest::addColumn<int>("selected"); // -1: nothing
        QTest::addColumn<bool>("child");
        QTest::addColumn<int>("parent");
        QTest::newRow("nothing selected, add") << -1 << false << 0;
        QTest::newRow("nothing selected, add child") << -1 << true << 0;
        QTest::newRow("root, add") << 0 << false << 0;
        QTest::newRow("root, add child") << 0 << true << 0;
        QTest::newRow("top level, add") << 1 << false << 0;
        QTest::newRow("top level, add child") << 1 << true << 1;
        QTest::newRow("child, add") << 8 << false << 1;
        QTest::newRow("child, add child") << 8 << true << 8;
    }
    void addCommands()
    {
        QFETCH(int, selected);
        QFETCH(bool, child);
        QFETCH(int, parent);
        if (selected >= 0)
            QVERIFY(selectCategory(selected));
        else
            categoryTree(m)->clearSelection();
        // The caption holds quotes and a column name, and must reach row 10 unchanged.
        named<QLineEdit>(m, QStringLiteral("edtCaption"))->setText(QStringLiteral("新\"分类\" ID"));
        (child ? named<QPushButton>(m, QStringLiteral("btnAddChild"))
               : named<QPushButton>(m, QStringLiteral("btnAdd")))
            ->click();
        QCOMPARE(row(10), QString::number(parent) + QStringLiteral(":新\"分类\" ID"));
        const QModelIndex node = categoryTree(m)->indexOf(10);
        QVERIFY(node.isValid());
        QCOMPARE(TTreeUtils::nodeData(node.parent()).Index, parent);
        QCOMPARE(named<QLineEdit>(m, QStringLiteral("edtCaption"))->text(),
                 QStringLiteral("新\"分类\" ID")); // the edit keeps its text
        QVERIFY(app->dialogs.shown.isEmpty());
    }

    // The window must be active for the focus check. An empty caption makes each of the two
    // actions show one message and put focus back on the edit, adding nothing. A caption of two
    // blanks is accepted and lands under the root as key 10.
    void emptyCaptionIsRefused()
    {
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        named<QLineEdit>(m, QStringLiteral("edtCaption"))->clear();
        for (QAction *a : {action(m, "acAdd"), action(m, "acAddChild")})
            a->trigger();
        QCOMPARE(app->dialogs.texts(), (QStringList{"请添分类", "请添分类"}));
        QCOMPARE(QApplication::focusWidget(), named<QLineEdit>(m, QStringLiteral("edtCaption")));
        QCOMPARE(categoryCount(), 9);
        named<QLineEdit>(m, QStringLiteral("edtCaption"))->setText("  "); // blanks are a caption
        action(m, "acAdd")->trigger();
        QCOMPARE(row(10), QStringLiteral("0:  "));
    }

    // Adds key 10 under 8, so deleting 1 covers three levels. The No answer keeps all ten rows.
    // Yes removes 1, 8 and 10 from both table and tree, leaving 7 rows. For the root, an error
    // dialog appears and nothing is deleted.
    void deleteAsksThenRemovesTheSubtree()
    {
        QVERIFY(selectCategory(8));
        named<QLineEdit>(m, QStringLiteral("edtCaption"))->setText("第三层");
        action(m, "acAddChild")->trigger(); // 10 under 8 under 1
        QCOMPARE(row(10), QStringLiteral("8:第三层"));
        QVERIFY(selectCategory(1));

        app->dialogs.answers = {Dialogs::No};
        action(m, "acDelete")->trigger();
        // The question names the selected category by its caption inside quotes.
        QCOMPARE(app->dialogs.shown.last().text, QStringLiteral("你确认要删除\"网络小说\"吗?"));
        QCOMPARE(app->dialogs.shown.last().caption, QStringLiteral("提示"));
        QCOMPARE(app->dialogs.shown.last().buttons, Dialogs::Yes | Dialogs::No);
        QCOMPARE(categoryCount(), 10);

        app->dialogs.answers = {Dialogs::Yes};
        action(m, "acDelete")->trigger();
        for (int key : {1, 8, 10}) {
            QCOMPARE(row(key), QStringLiteral("<none>"));
            QVERIFY(!categoryTree(m)->indexOf(key).isValid());
        }
        QCOMPARE(categoryCount(), 7);

        QVERIFY(selectCategory(0));
        app->dialogs.answers = {Dialogs::Yes};
        action(m, "acDelete")->trigger();
        QCOMPARE(app->dialogs.shown.last().kind, QStringLiteral("error"));
        QCOMPARE(app->dialogs.shown.last().text, QStringLiteral("禁止删除根分类！"));
        QCOMPARE(categoryCount(), 7);
    }

    // With no current node and no selection, delete, edit and a drop all do nothing and show no
    // dialog.
    void nothingSelectedCommandsDoNothing()
    {
        categoryTree(m)->setCurrentIndex(QModelIndex());
        categoryTree(m)->clearSelection();
        action(m, "acDelete")->trigger();
        action(m, "acEdit")->trigger();
        categoryPage(m)->TreeView1DragDrop(categoryTree(m)->indexOf(2));
        QVERIFY(app->dialogs.shown.isEmpty());
        QCOMPARE(categoryCount(), 9);
    }

    // In-place editing through the view's own editor ends in the rename.
    void renameInPlace_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("caption");
        QTest::newRow("category") << 2 << "名著 \"精选\"";
        QTest::newRow("column name") << 3 << "Caption";
        QTest::newRow("root, view only") << 0 << "全部";
    }
    // acEdit opens the view's line-edit editor on the selected node. QTRY_COMPARE waits because
    // the commit is queued. For a category, the row, node data and panel labels all take the new
    // caption. For the root, no row changes and a reload restores its caption.
    void renameInPlace()
    {
        QFETCH(int, key);
        QFETCH(QString, caption);
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        QVERIFY(selectCategory(key));
        action(m, "acEdit")->trigger();
        auto *editor = categoryTree(m)->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->setText(caption);
        QTest::keyClick(editor, Qt::Key_Return); // the delegate commits on a queued call
        QTRY_COMPARE(categoryTree(m)->indexOf(key).data().toString(), caption);
        const QModelIndex node = categoryTree(m)->indexOf(key);
        if (key) {
            QCOMPARE(row(key).section(u':', 1), caption);
            QCOMPARE(TTreeUtils::nodeData(node).Caption, caption);
            QCOMPARE(named<QLabel>(m, QStringLiteral("lblNodeCaption"))->text(),
                     caption); // the panel names the category as it is now
            QCOMPARE(named<QLabel>(m, QStringLiteral("lblNodeIndex"))->text(), QString::number(key));
        } else {
            QCOMPARE(categoryCount(), 9);
            categoryLoader(m)->FillTree();
            QVERIFY(waitForTree());
            QCOMPARE(categoryTree(m)->indexOf(0).data().toString(), QStringLiteral("图书分类"));
        }
    }

    // Drops: the question, then the move rules; the book list is refreshed whatever happened.
    void moves_data()
    {
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("parentAfter"); // the moved row's PID afterwards (-1: the root, untouched)
        QTest::newRow("onto its own parent") << 8 << 1 << int(Dialogs::Yes) << 1;
        QTest::newRow("onto itself") << 8 << 8 << int(Dialogs::Yes) << 1;
        QTest::newRow("onto its descendant") << 1 << 8 << int(Dialogs::Yes) << 0;
        QTest::newRow("answered no") << 8 << 7 << int(Dialogs::No) << 1;
        QTest::newRow("the root") << 0 << 2 << int(Dialogs::Yes) << -1;
        QTest::newRow("last child down the tree") << 8 << 7 << int(Dialogs::Yes) << 7;
        QTest::newRow("child onto the root") << 9 << 0 << int(Dialogs::Yes) << 0;
        QTest::newRow("top level under another") << 2 << 3 << int(Dialogs::Yes) << 3;
    }
    // The selected node is dropped onto the target through TreeView1DragDrop. The question is
    // asked on every drop and the book list refresh action fires exactly once. After the reload,
    // the PID and the node's parent match parentAfter, and that parent is expanded.
    void moves()
    {
        QFETCH(int, moved);
        QFETCH(int, target);
        QFETCH(int, answer);
        QFETCH(int, parentAfter);
        QSignalSpy refreshed(action(m, "htshua"), &QAction::triggered);
        QVERIFY(selectCategory(moved));
        // Selecting a category already fires the refresh action once, so the count is cleared to
        // measure only the drop.
        refreshed.clear();
        app->dialogs.answers = {answer};
        categoryPage(m)->TreeView1DragDrop(categoryTree(m)->indexOf(target));
        QCOMPARE(app->dialogs.shown.last().text, QStringLiteral("您确认要移动分类吗？"));
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(waitForTree());
        if (parentAfter >= 0) {
            QCOMPARE(row(moved).section(u':', 0, 0).toInt(), parentAfter);
            const QModelIndex node = categoryTree(m)->indexOf(moved);
            QVERIFY(node.isValid());
            QCOMPARE(TTreeUtils::nodeData(node.parent()).Index, parentAfter);
            QVERIFY(categoryTree(m)->isExpanded(node.parent()));
        }
        QCOMPARE(categoryCount(), 9);
    }

    void labelsFollowTheSelection_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("root") << 0 << QStringList{"图书分类", "0", "图书分类", "0"};
        QTest::newRow("top level") << 2 << QStringList{"经典文学", "2", "图书分类", "0"};
        QTest::newRow("child") << 9 << QStringList{"软件编程", "9", "计算机网络", "4"};
    }
    // Labels show the node's caption and key, then its parent's; for the root the parent labels
    // repeat the root. One selection fires the refresh action once.
    void labelsFollowTheSelection()
    {
        QFETCH(int, key);
        QFETCH(QStringList, labels);
        QSignalSpy refreshed(action(m, "htshua"), &QAction::triggered);
        QVERIFY(selectCategory(key));
        QCOMPARE((QStringList{named<QLabel>(m, QStringLiteral("lblNodeCaption"))->text(),
                              named<QLabel>(m, QStringLiteral("lblNodeIndex"))->text(),
                              named<QLabel>(m, QStringLiteral("lblParentCaption"))->text(),
                              named<QLabel>(m, QStringLiteral("lblParentIndex"))->text()}),
                 labels);
        QCOMPARE(refreshed.count(), 1);
    }

    // Mouse clicks act on the node clicked, the first one after login too, and each lists its books.
    void clicksListTheClickedCategory()
    {
        // Two books are added under key 2, so selecting 2 lists two rows and selecting 7 lists
        // none. Three selections give three refreshes.
        db().ExecSQL("insert into htxx(FID, hetongID, biaoti) values (2, 'B1', '边城'), (2, 'B2', '围城')");
        QSignalSpy refreshed(action(m, "htshua"), &QAction::triggered);
        QVERIFY(selectCategory(1)); // 网络小说, the first click
        QCOMPARE(named<QLabel>(m, QStringLiteral("lblNodeCaption"))->text(), QStringLiteral("网络小说"));
        QCOMPARE(named<QLabel>(m, QStringLiteral("lblNodeIndex"))->text(), QStringLiteral("1"));
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(selectCategory(2));
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 2);
        QVERIFY(selectCategory(7)); // 其他: no books
        QCOMPARE(named<QLabel>(m, QStringLiteral("lblNodeCaption"))->text(), QStringLiteral("其他"));
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 0);
        QCOMPARE(refreshed.count(), 3);
    }

    void clickBringsTheBookListForward()
    {
        // keyRect gives the rectangle of key 2's node, whose centre is clicked.
        const QRect rect = categoryTree(m)->keyRect(2);
        // A click on a node switches tabs 2, 3 and 5 to the book list tab 1; tab 4 stays current
        // after the click.
        for (QWidget *page : {tabSheet(m, 2), tabSheet(m, 3), tabSheet(m, 5)}) {
            pageControl(m)->setCurrentWidget(page);
            QTest::mouseClick(categoryTree(m)->viewport(), Qt::LeftButton, {}, rect.center());
            QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 1));
        }
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        QTest::mouseClick(categoryTree(m)->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 4));
    }
};

// QTEST_MAIN builds the application and runs every private slot. The moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestTreeCommands)
#include "tst_treecommands.moc"
