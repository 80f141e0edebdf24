/*
 * Tests the category tree loader against a real table. Each test builds a TreeFixture, which
 * creates the category table with or without nine seed rows and loads it asynchronously into a
 * CategoryTreeView. The test then compares the view with the rows through text shapes and direct
 * queries. shape() renders the view as "caption:key{children}" text, and nodes() lists every node
 * by walking the keys depth first. inconsistency() and allExpanded() check the rules every
 * finished load must keep. FillTree only starts a load, so tests wait through TreeFixture::load()
 * or isLoading() before looking nodes up.
 */
#include "session/DataFile.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "support/TestSupport.h"
#include "tree/TreeUtils.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// The seed rows get keys 1 to 9 in insert order: seven top-level categories 1 to 7 under the root
// key 0, then 8 (PID 1) under 1 and 9 (PID 4) under 4, which gives this text.
const QString seedShape = QStringLiteral("图书分类:0{网络小说:1{言情小说:8},经典文学:2,动漫幽默:3,计算机网络:"
                                         "4{软件编程:9},旅游摄影:5,教育教学:6,其他:7}");

// Recursive. Writes the node's text, a colon and its record key, then the children's shapes in row
// order, joined by commas inside braces. Braces appear only when there are children, so a leaf
// gives just "其他:7".
QString shape(const QModelIndex &node)
{
    const QAbstractItemModel *model = node.model();
    QString text = node.data().toString() + u':' + QString::number(TTreeUtils::nodeData(node).Index);
    if (model->rowCount(node)) {
        QStringList children;
        for (int i = 0; i < model->rowCount(node); ++i)
            children.append(shape(model->index(i, 0, node)));
        text += u'{' + children.join(u',') + u'}';
    }
    return text;
}

// Top-level shapes are joined with semicolons, so a second root after a double load would make the
// text differ from every expected single-root string.
QString shape(const CategoryTreeView &tree)
{
    QStringList tops;
    for (int i = 0; i < tree.model()->rowCount(); ++i)
        tops.append(shape(tree.model()->index(i, 0)));
    return tops.join(u';');
}

// Every node of the view, in display order.
QModelIndexList nodes(const CategoryTreeView &tree)
{
    QModelIndexList all;
    // The order comes from the category data's depth-first key list; indexOf maps each key to the
    // view's index.
    for (const int key : tree.categories()->tree().keysDepthFirst())
        all.append(tree.indexOf(key));
    return all;
}

// The category table of a created data file, with or without its seed rows, on a connection of
// its own; the tree object works on a view of its own.
struct TreeFixture {
    // table and captionField go only to TTreeUtils. The table created is always the one from
    // DataFile's first create statement, so other names make the load's read fail, which
    // failingReadShowsRootAndReports relies on.
    explicit TreeFixture(bool seed = true, const QString &table = QStringLiteral("hetongfenname"),
                         const QString &captionField = QStringLiteral("Caption"))
    {
        conn.Params.Add(QStringLiteral("Database=tree.db"));
        conn.Params.Add(QStringLiteral("Password=tree-key"));
        conn.StartTransaction(); // one sync for the whole fixture
        conn.ExecSQL(DataFile::createStatements().at(0));
        if (seed) {
            // The order of these pairs fixes the keys the tests use: the seven PID 0 rows become 1
            // to 7, then 8 under 1 and 9 under 4.
            const char *const rows[][2] = {{"0", "网络小说"},   {"0", "经典文学"}, {"0", "动漫幽默"},
                                           {"0", "计算机网络"}, {"0", "旅游摄影"}, {"0", "教育教学"},
                                           {"0", "其他"},       {"1", "言情小说"}, {"4", "软件编程"}};
            for (const auto &row : rows)
                conn.ExecSQL(QStringLiteral("insert into hetongfenname(PID, CAPTION) values(?, ?)"),
                             {QString::fromUtf8(row[0]), QString::fromUtf8(row[1])});
        }
        conn.Commit();
        // Arguments: the view, the connection, the table, key column ID, parent column PID, the
        // caption column and the root's caption. The root has no row of its own and takes key 0.
        utils = std::make_unique<TTreeUtils>(&tree, &conn, table, QStringLiteral("ID"), QStringLiteral("PID"),
                                             captionField, QStringLiteral("图书分类"));
    }

    // Starts a load and waits until every load started here has been applied or given up.
    bool load()
    {
        utils->FillTree();
        // qWaitFor processes events while polling, so queued load results are applied. It returns
        // false after 20 seconds, failing the caller's QVERIFY.
        return QTest::qWaitFor([this] { return !utils->isLoading(); }, 20000);
    }

    QModelIndex node(int key) const { return TTreeUtils::FindTreeNode(&tree, key); }
    // Runs a scalar query on the fixture's connection directly, so checks see the rows and not
    // what TTreeUtils reports.
    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        return conn.ExecSQLScalar(sql, values);
    }
    int rows() { return value(QStringLiteral("select count(*) from hetongfenname")).toInt(); }
    // Gives an invalid QVariant when no row has the key, which the deletion tests check.
    QVariant pidOf(int key)
    {
        return value(QStringLiteral("select PID from hetongfenname where Id = ?"), {key});
    }

    // Members are built in this order and destroyed in reverse. utils, declared last, goes first,
    // while the view and the connection it was given still exist.
    TempWorkFolder folder;
    Dialogs::Recorder dialogs;
    FDConnection conn;
    CategoryTreeView tree;
    // Watches the view's model for the whole test and turns any model-rule violation into a QtTest
    // failure.
    QAbstractItemModelTester tester{tree.model(), QAbstractItemModelTester::FailureReportingMode::QtTest};
    std::unique_ptr<TTreeUtils> utils;
};

// Every node's text is its record's caption, keys are unique, images are those of its kind.
QString inconsistency(const CategoryTreeView &tree)
{
    // Returns a description of the first broken rule, or an empty string when every node passes.
    QSet<int> keys;
    for (const QModelIndex &node : nodes(tree)) {
        const TNodeData data = TTreeUtils::nodeData(node);
        const bool root = !node.parent().isValid();
        if (node.data().toString() != data.Caption)
            return QStringLiteral("text %1 vs record %2").arg(node.data().toString(), data.Caption);
        if (keys.contains(data.Index))
            return QStringLiteral("key %1 twice").arg(data.Index);
        keys.insert(data.Index);
        // Only the root, the node without a parent index, has image 0 and selected image 0; every
        // other node must have 1 and 2.
        if (node.data(CategoryModel::ImageIndexRole).toInt() != (root ? 0 : 1) ||
            node.data(CategoryModel::SelectedIndexRole).toInt() != (root ? 0 : 2))
            return QStringLiteral("images of %1").arg(data.Index);
    }
    return {};
}

// Only nodes with children must be expanded; leaves are skipped.
bool allExpanded(const CategoryTreeView &tree)
{
    for (const QModelIndex &node : nodes(tree))
        if (tree.model()->rowCount(node) && !tree.isExpanded(node))
            return false;
    return true;
}

} // namespace

class TestTree : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One load of the seed rows must end in exactly one loadFinished carrying true, with no dialog
    // shown.
    void seedRowsLoadExpanded()
    {
        TreeFixture f;
        QSignalSpy finished(f.utils.get(), &TTreeUtils::loadFinished);
        QVERIFY(f.load());
        QCOMPARE(shape(f.tree), seedShape);
        QCOMPARE(inconsistency(f.tree), QString());
        QVERIFY(allExpanded(f.tree));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    // With no rows the load still shows the root. A child added with nothing selected goes under
    // the root and gets key 1.
    void emptyTableGivesRootAlone()
    {
        TreeFixture f(false);
        QVERIFY(f.load());
        QCOMPARE(shape(f.tree), QStringLiteral("图书分类:0"));
        QVERIFY(f.utils->AddChildNode(QStringLiteral("第一"), -1));
        QCOMPARE(f.pidOf(1).toInt(), 0); // the first category gets key 1 under the root
        QCOMPARE(shape(f.tree), QStringLiteral("图书分类:0{第一:1}"));
    }

    // Rows the per-parent reading would never reach stay hidden and the load still ends.
    void unreachableRowsAreNotShown_data()
    {
        // Each row set adds rows whose parent chain never leads to key 0: an orphan with a child,
        // a two-row cycle, a row that is its own parent, a row keyed 0, and NULL or text parents.
        // The view must stay at seedShape. The last set shows how reachable rows are placed: 20
        // nests inside 8, and 21 follows 8 as the last child of 1.
        QTest::addColumn<QStringList>("inserts");
        QTest::addColumn<QString>("expected");
        const QString insert = QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(%1)");
        QTest::newRow("orphan with a child")
            << QStringList{insert.arg("20, 99, 'o'"), insert.arg("21, 20, 'oc'")} << seedShape;
        QTest::newRow("cycle") << QStringList{insert.arg("20, 21, 'a'"), insert.arg("21, 20, 'b'")}
                               << seedShape;
        QTest::newRow("own parent") << QStringList{insert.arg("20, 20, 's'")} << seedShape;
        QTest::newRow("key 0") << QStringList{insert.arg("0, 0, 'zero'")} << seedShape;
        QTest::newRow("null and text parents")
            << QStringList{insert.arg("20, NULL, 'n'"), insert.arg("21, 'x', 't'")} << seedShape;
        QTest::newRow("grandchild, depth first")
            << QStringList{insert.arg("20, 8, 'g'"), insert.arg("21, 1, 'late'")}
            << QStringLiteral("图书分类:0{网络小说:1{言情小说:8{g:20},late:21},经典文学:2,动漫幽默:3,"
                              "计算机网络:4{软件编程:9},旅游摄影:5,教育教学:6,其他:7}");
    }
    // The extra rows are inserted after the seed rows and before the load.
    void unreachableRowsAreNotShown()
    {
        QFETCH(QStringList, inserts);
        QFETCH(QString, expected);
        TreeFixture f;
        for (const QString &sql : inserts)
            f.conn.ExecSQL(sql);
        QVERIFY(f.load());
        QCOMPARE(shape(f.tree), expected);
        QCOMPARE(inconsistency(f.tree), QString());
        QVERIFY(allExpanded(f.tree));
    }

    // One case names a table that does not exist; the other names a caption column the table
    // lacks.
    void failingReadShowsRootAndReports_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("captionField");
        QTest::newRow("missing table") << QStringLiteral("nosuchtable") << QStringLiteral("Caption");
        QTest::newRow("missing column") << QStringLiteral("hetongfenname") << QStringLiteral("nosuchcolumn");
    }
    // A failed read still shows the root alone. It ends in one loadFinished carrying false and one
    // error dialog whose text names the missing column, or the missing table otherwise.
    void failingReadShowsRootAndReports()
    {
        QFETCH(QString, table);
        QFETCH(QString, captionField);
        TreeFixture f(true, table, captionField);
        QSignalSpy finished(f.utils.get(), &TTreeUtils::loadFinished);
        QVERIFY(f.load());
        QCOMPARE(shape(f.tree), QStringLiteral("图书分类:0"));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown.at(0).kind, QStringLiteral("error"));
        QVERIFY2(
            f.dialogs.lastText().contains(table == QLatin1String("hetongfenname") ? captionField : table),
            qPrintable(f.dialogs.lastText()));
    }

    // The later load decides, whatever order the threads finish in, and nothing shows twice.
    void lastLoadStartedDecides()
    {
        // The first FillTree starts before the insert and the one in load() after it. Only one
        // loadFinished may arrive, and the result must hold one root and 11 nodes (root, nine seed
        // rows and new key 10 under 2), so only the later load's rows are shown.
        TreeFixture f;
        QSignalSpy finished(f.utils.get(), &TTreeUtils::loadFinished);
        f.utils->FillTree();
        f.conn.ExecSQL(QStringLiteral("insert into hetongfenname(PID, CAPTION) values(2, '新')"));
        QVERIFY(f.load());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.tree.model()->rowCount(), 1);
        QCOMPARE(inconsistency(f.tree), QString());
        QVERIFY(f.node(10).isValid());
        QCOMPARE(TTreeUtils::nodeData(f.node(10).parent()).Index, 2);
        QCOMPARE(nodes(f.tree).size(), 11);
    }

    // Edits made while loads are pending end in a tree that matches the table.
    void editsDuringLoadsEndConsistent()
    {
        // Twelve rounds each start a load and then add a child under the root while it runs,
        // giving 9 + 12 = 21 rows. Every row key must then be shown exactly once; the root's key 0
        // is dropped because it has no row.
        TreeFixture f;
        QVERIFY(f.load());
        for (int i = 0; i < 12; ++i) {
            f.utils->FillTree();
            QVERIFY(f.utils->AddChildNode(QStringLiteral("n%1").arg(i), -1, f.node(0)));
        }
        QVERIFY(QTest::qWaitFor([&] { return !f.utils->isLoading(); }, 20000));
        QCOMPARE(inconsistency(f.tree), QString());
        QSet<int> shown;
        for (const QModelIndex &node : nodes(f.tree))
            shown.insert(TTreeUtils::nodeData(node).Index);
        shown.remove(0);
        QCOMPARE(shown.size(), f.rows());
        QCOMPARE(f.rows(), 21);
    }

    // Destroying the object gives up its pending load: the tree stays as it was.
    void destroyGivesUpPendingLoad()
    {
        // The persistent index taken before the new load must still point to the same node after
        // the loader is destroyed, proving no later result rebuilt the view.
        TreeFixture f;
        QVERIFY(f.load());
        const QPersistentModelIndex before = f.node(9);
        f.conn.ExecSQL(QStringLiteral("insert into hetongfenname(PID, CAPTION) values(0, '新')"));
        f.utils->FillTree();
        f.utils.reset(); // waits for the loader, whose result is then already posted
        // Delivers any result the destroyed loader had posted, so a result that still got applied
        // would show up in the checks below.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(QPersistentModelIndex(f.node(9)), before);
        QVERIFY(before.isValid());
        QCOMPARE(shape(f.tree), seedShape);
    }

    // Columns: the selected key, whether a child is added, and the expected parent. With nothing
    // or the root selected both commands use the root. AddNode adds a sibling under the selected
    // node's parent, and AddChildNode adds under the selected node itself.
    void addPlacesByReference_data()
    {
        QTest::addColumn<int>("selected"); // -1: nothing selected
        QTest::addColumn<bool>("child");
        QTest::addColumn<int>("parent");
        QTest::newRow("nothing selected, add") << -1 << false << 0;
        QTest::newRow("nothing selected, add child") << -1 << true << 0;
        QTest::newRow("root, add") << 0 << false << 0;
        QTest::newRow("root, add child") << 0 << true << 0;
        QTest::newRow("top level, add") << 4 << false << 0;
        QTest::newRow("top level, add child") << 4 << true << 4;
        QTest::newRow("second level, add") << 9 << false << 4;
        QTest::newRow("second level, add child") << 9 << true << 9;
    }
    // The new row is key 10. Its node is appended as the last child of the expected parent, it is
    // not selected, and the current key stays as it was.
    void addPlacesByReference()
    {
        QFETCH(int, selected);
        QFETCH(bool, child);
        QFETCH(int, parent);
        TreeFixture f;
        QVERIFY(f.load());
        // An invalid index clears the current node, which makes getSelNodeIndex give -1.
        f.tree.setCurrentIndex(selected < 0 ? QModelIndex() : f.node(selected));
        QCOMPARE(f.utils->getSelNodeIndex(), selected);
        const QString caption = QStringLiteral("新分类");
        QVERIFY(child ? f.utils->AddChildNode(caption, -1) : f.utils->AddNode(caption, -1));
        QCOMPARE(f.pidOf(10).toInt(), parent);
        QCOMPARE(f.value(QStringLiteral("select CAPTION from hetongfenname where Id = 10")).toString(),
                 caption);
        const QModelIndex added = f.node(10);
        QVERIFY(added.isValid());
        QCOMPARE(added.parent(), f.node(parent));
        QCOMPARE(added.row(), f.tree.model()->rowCount(added.parent()) - 1);
        QCOMPARE(TTreeUtils::nodeData(added), (TNodeData{10, caption}));
        QVERIFY(!f.tree.selectionModel()->isSelected(added));
        QCOMPARE(f.utils->getSelNodeIndex(), selected);
        QCOMPARE(inconsistency(f.tree), QString());
        QCOMPARE(f.utils->lastStatus(), QStringLiteral("执行成功！"));

        // The parent, a leaf until now in one row, opens with a click and "+" to show the new category.
        f.tree.resize(300, 400);
        // The view must be shown and exposed before visualRect and mouse clicks give usable
        // positions.
        f.tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.tree));
        const QModelIndex owner = f.node(parent);
        // A click at the centre of the parent's rectangle makes it the current node, as the next
        // check confirms.
        QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, f.tree.visualRect(owner).center());
        QCOMPARE(f.utils->getSelNodeIndex(), parent);
        QTest::keyClick(&f.tree, Qt::Key_Plus);
        QVERIFY(f.tree.isExpanded(owner));
        // A valid visual rectangle means the new node is now laid out inside the expanded parent.
        QVERIFY(f.tree.visualRect(f.node(10)).isValid());
    }

    // Captions with quotes, column names, a single quote or only blanks must reach the row and the
    // view exactly as given.
    void captionsAreStoredAsTyped_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::newRow("double quote inside") << QStringLiteral("他说\"好\"");
        QTest::newRow("lone double quote") << QStringLiteral("\"");
        QTest::newRow("column name ID") << QStringLiteral("ID");
        QTest::newRow("column name Caption") << QStringLiteral("Caption");
        QTest::newRow("single quote") << QStringLiteral("O'Reilly");
        QTest::newRow("blanks") << QStringLiteral("  ");
    }
    // AddNode beside 7, a top-level node, puts key 10 under the root, and key 3 is renamed. The
    // checks after the second load() prove the texts came back from the rows, not just from the
    // earlier in-view edits.
    void captionsAreStoredAsTyped()
    {
        QFETCH(QString, caption);
        TreeFixture f;
        QVERIFY(f.load());
        const QString stored = QStringLiteral("select CAPTION from hetongfenname where Id = ?");
        QVERIFY(f.utils->AddNode(caption, -1, f.node(7)));
        QCOMPARE(f.value(stored, {10}).toString(), caption);
        QCOMPARE(f.node(10).data().toString(), caption);

        QVERIFY(f.utils->ModifyNodeCaption(caption, f.node(3)));
        QCOMPARE(f.value(stored, {3}).toString(), caption);
        QCOMPARE(f.node(3).data().toString(), caption);
        QCOMPARE(TTreeUtils::nodeData(f.node(3)).Caption, caption);
        QVERIFY(f.load());
        QCOMPARE(f.node(3).data().toString(), caption);
        QCOMPARE(f.node(10).data().toString(), caption);
    }

    // A statement that fails changes nothing and says so.
    void failingStatementsChangeNothing()
    {
        // The triggers abort every insert and update. lastStatus must carry the trigger's message,
        // and the tree and the nine rows must stay as they were, including after the refused move.
        TreeFixture f;
        QVERIFY(f.load());
        f.conn.ExecSQL(QStringLiteral("create trigger no_add before insert on hetongfenname "
                                      "begin select raise(abort, 'no add'); end"));
        f.conn.ExecSQL(QStringLiteral("create trigger no_edit before update on hetongfenname "
                                      "begin select raise(abort, 'no edit'); end"));
        QVERIFY(!f.utils->AddNode(QStringLiteral("x"), -1, f.node(1)));
        QCOMPARE(f.utils->lastStatus(), QStringLiteral("no add"));
        QVERIFY(!f.utils->ModifyNodeCaption(QStringLiteral("x"), f.node(2)));
        QCOMPARE(f.utils->lastStatus(), QStringLiteral("no edit"));
        QVERIFY(!f.utils->ModifyNodePID(0, f.node(8)));
        QCOMPARE(shape(f.tree), seedShape);
        QCOMPARE(f.rows(), 9);
    }

    // After key 9 is deleted the next added row gets 10, not 9.
    void deletedKeysAreNeverReused()
    {
        TreeFixture f;
        QVERIFY(f.load());
        QVERIFY(f.utils->DeleteTree(f.node(9)));
        QVERIFY(f.utils->AddChildNode(QStringLiteral("新"), -1, f.node(4)));
        QVERIFY(!f.pidOf(9).isValid());
        QCOMPARE(f.pidOf(10).toInt(), 4);
        QVERIFY(f.node(10).isValid());
    }

    // Builds the chain 1, 8, 10, 11. The delete trigger logs each Id as its row goes, so the order
    // shows the subtree is removed deepest first. 9 + 2 - 4 leaves 7 rows.
    void deleteRemovesSubtreeDeepestFirst()
    {
        TreeFixture f;
        QVERIFY(f.load());
        QVERIFY(f.utils->AddChildNode(QStringLiteral("三级"), -1, f.node(8)));  // 10
        QVERIFY(f.utils->AddChildNode(QStringLiteral("四级"), -1, f.node(10))); // 11
        f.conn.ExecSQL(QStringLiteral("create table gone (k integer)"));
        f.conn.ExecSQL(QStringLiteral("create trigger log_delete before delete on hetongfenname "
                                      "begin insert into gone values(old.Id); end"));
        QVERIFY(f.utils->DeleteTree(f.node(1)));
        // group_concat over the log rows ordered by rowid gives the deletion order as one text.
        QCOMPARE(f.value(QStringLiteral("select group_concat(k) from (select k from gone order by rowid)"))
                     .toString(),
                 QStringLiteral("11,10,8,1"));
        QCOMPARE(f.rows(), 7);
        QCOMPARE(
            shape(f.tree),
            QStringLiteral(
                "图书分类:0{经典文学:2,动漫幽默:3,计算机网络:4{软件编程:9},旅游摄影:5,教育教学:6,其他:7}"));
        QVERIFY(!f.conn.InTransaction());
    }

    // A row that cannot be deleted keeps the whole subtree, rows and nodes.
    void deleteIsAllOrNothing()
    {
        // The trigger blocks deleting 8, so DeleteTree of 1 fails. All 10 rows and their nodes
        // remain, and no transaction is left open.
        TreeFixture f;
        QVERIFY(f.load());
        QVERIFY(f.utils->AddChildNode(QStringLiteral("三级"), -1, f.node(8))); // 10
        f.conn.ExecSQL(QStringLiteral("create trigger keep8 before delete on hetongfenname when old.Id = 8 "
                                      "begin select raise(abort, 'kept'); end"));
        QVERIFY(!f.utils->DeleteTree(f.node(1)));
        QCOMPARE(f.rows(), 10);
        QVERIFY(f.pidOf(10).isValid());
        QVERIFY(f.node(1).isValid() && f.node(8).isValid() && f.node(10).isValid());
        QVERIFY(!f.conn.InTransaction());
    }

    // Deleting the root must throw DataError with this message; the rows and tree stay unchanged.
    void deleteRootIsRefused()
    {
        TreeFixture f;
        QVERIFY(f.load());
        try {
            f.utils->DeleteTree(f.node(0));
            QFAIL("no error");
        } catch (const DataError &e) {
            QCOMPARE(e.message(), QStringLiteral("禁止删除根分类！"));
        }
        QCOMPARE(f.rows(), 9);
        QCOMPARE(shape(f.tree), seedShape);
    }

    // Key 10 is added under 8 by the test. Refused: moves onto the current parent, onto the node
    // itself or onto its descendants, moving the root, and targets no node has. The allowed cases
    // cover moving onto the root, downward, upward and to a cousin.
    void moveRules_data()
    {
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("moves");
        QTest::newRow("onto its own parent") << 8 << 1 << false;
        QTest::newRow("onto itself") << 8 << 8 << false;
        QTest::newRow("onto its child") << 1 << 8 << false;
        QTest::newRow("onto its grandchild") << 1 << 10 << false;
        QTest::newRow("the root") << 0 << 3 << false;
        QTest::newRow("onto a key no node has") << 8 << 99 << false;
        QTest::newRow("onto the root") << 9 << 0 << true;
        QTest::newRow("last child down the tree") << 8 << 7 << true;
        QTest::newRow("last child of the root up") << 7 << 2 << true;
        QTest::newRow("last child up the tree") << 9 << 2 << true;
        QTest::newRow("with its subtree to a cousin") << 8 << 9 << true;
    }
    // ModifyNodePID changes only the row; the view keeps its shape until the test reloads. A
    // changed PID is compared as a qlonglong holding the target key.
    void moveRules()
    {
        QFETCH(int, moved);
        QFETCH(int, target);
        QFETCH(bool, moves);
        TreeFixture f;
        f.conn.ExecSQL(QStringLiteral("insert into hetongfenname(PID, CAPTION) values(8, '三级')")); // 10
        QVERIFY(f.load());
        const QString before = shape(f.tree);
        const QVariant oldParent = f.pidOf(moved);
        QCOMPARE(f.utils->ModifyNodePID(target, f.node(moved)), moves);
        QCOMPARE(shape(f.tree), before); // the caller reloads
        QCOMPARE(f.pidOf(moved), moves ? QVariant(qlonglong(target)) : oldParent);
        QVERIFY(f.load());
        if (moved != 0)
            QCOMPARE(TTreeUtils::nodeData(f.node(moved).parent()).Index, moves ? target : oldParent.toInt());
        // A moved node takes its subtree along, so 10 stays under 8.
        if (moved == 8)
            QCOMPARE(f.node(10).parent(), f.node(8));
        QVERIFY(allExpanded(f.tree));
    }

    // Before any load an invalid index gives key -1 and no caption, and AddNode fails without
    // adding a row. After the load an invalid index stands for the root, key 0 with the root
    // caption.
    void selectionAndRecords()
    {
        TreeFixture f;
        QCOMPARE(f.utils->getTreeNodeData({}), (TNodeData{-1, QString()})); // before any load
        QVERIFY(!f.utils->AddNode(QStringLiteral("x"), -1));
        QCOMPARE(f.rows(), 9);
        QVERIFY(f.load());
        QCOMPARE(f.utils->getSelNodeIndex(), -1);
        QCOMPARE(f.utils->getSelNodeCaption(), QString());
        QCOMPARE(f.utils->getTreeNodeData({}), (TNodeData{0, QStringLiteral("图书分类")}));
        f.tree.setCurrentIndex(f.node(0));
        QCOMPARE(f.utils->getSelNodeIndex(), 0);
        f.tree.setCurrentIndex(f.node(9));
        QCOMPARE(f.utils->getSelNodeIndex(), 9);
        QCOMPARE(f.utils->getSelNodeCaption(), QStringLiteral("软件编程"));
        QCOMPARE(f.utils->getTreeNodeData(f.node(9).parent()), (TNodeData{4, QStringLiteral("计算机网络")}));
    }

    // The root has no row: renaming it changes the view until the next load.
    void renamingTheRootChangesTheViewOnly()
    {
        // Renaming the root changes only its node, and no row takes the new caption. The next load
        // restores the root caption.
        TreeFixture f;
        QVERIFY(f.load());
        QVERIFY(f.utils->ModifyNodeCaption(QStringLiteral("全部"), f.node(0)));
        QCOMPARE(f.node(0).data().toString(), QStringLiteral("全部"));
        QCOMPARE(f.value(QStringLiteral("select count(*) from hetongfenname where CAPTION = '全部'")).toInt(),
                 0);
        QVERIFY(f.load());
        QCOMPARE(shape(f.tree), seedShape);
    }
};

// QTEST_MAIN builds the application and runs every private slot. The moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestTree)
#include "tst_tree.moc"
