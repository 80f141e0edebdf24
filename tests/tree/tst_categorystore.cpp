// The category tree without a widget: reading and ordering the table, the statements, the flat
// array's edits and the model over it.
#include "session/DataFile.h"
#include "coresupport/CoreTestSupport.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "tree/CategoryModel.h"
#include "tree/CategoryStore.h"

#include <QAbstractItemModelTester>
#include <QTest>

namespace {

// The tree the seed rows give, in the form shape writes: caption:key, then the children in braces
// separated by commas. The root's caption is the one passed to read, and its key is 0.
const QString seedShape = QStringLiteral("图书分类:0{网络小说:1{言情小说:8},经典文学:2,动漫幽默:3,计算机网络:"
                                         "4{软件编程:9},旅游摄影:5,教育教学:6,其他:7}");

// Walks the flat array from a position, recursing through child(position, row). An empty tree
// gives an empty string.
QString shape(const CategoryTree &tree, int position = 0)
{
    if (tree.isEmpty())
        return {};
    const Category &node = tree.at(position);
    QString text = node.caption + u':' + QString::number(node.key);
    if (node.childCount) {
        QStringList children;
        for (int row = 0; row < node.childCount; ++row)
            children.append(shape(tree, tree.child(position, row)));
        text += u'{' + children.join(u',') + u'}';
    }
    return text;
}

// Every link agrees with the others and with the key lookup.
QString inconsistency(const CategoryTree &tree)
{
    // Checks three links at each position: the key lookup finds it, each child points back with
    // this parent and its row, and its parent's child at its row is itself. The first break found
    // is returned, and an empty string when there is none.
    for (int p = 0; p < tree.size(); ++p) {
        const Category &node = tree.at(p);
        if (tree.positionOf(node.key) != p)
            return QStringLiteral("key %1 not found at its place").arg(node.key);
        for (int row = 0; row < node.childCount; ++row) {
            const Category &child = tree.at(tree.child(p, row));
            if (child.parent != p || child.row != row)
                return QStringLiteral("child %1 of %2").arg(child.key).arg(node.key);
        }
        // Nodes with a negative parent, such as the root, have no parent link to check.
        if (node.parent >= 0 && tree.child(node.parent, node.row) != p)
            return QStringLiteral("%1 not at its row").arg(node.key);
    }
    return {};
}

// The category table of a created data file with its seed rows, on a connection of its own.
struct StoreFixture {
    // The store is given the table and the key, parent and caption column names. The failure tests
    // pass a wrong table or caption column here.
    explicit StoreFixture(const QString &table = QStringLiteral("hetongfenname"),
                          const QString &caption = QStringLiteral("Caption"))
        : store(conn, {table, QStringLiteral("ID"), QStringLiteral("PID"), caption})
    {
        // The store was built on the connection in the initializer list, before its database and
        // password are set here.
        conn.Params.Add(QStringLiteral("Database=tree.db"));
        conn.Params.Add(QStringLiteral("Password=tree-key"));
        conn.StartTransaction();
        // The first of the data file's statements, which creates the hetongfenname table the
        // inserts below fill.
        conn.ExecSQL(DataFile::createStatements().at(0));
        // PID and caption only, so the keys come out 1 to 9 in this order. That puts 言情小说 at 8
        // under 1 and 软件编程 at 9 under 4, as seedShape shows.
        const char *const rows[][2] = {{"0", "网络小说"},   {"0", "经典文学"}, {"0", "动漫幽默"},
                                       {"0", "计算机网络"}, {"0", "旅游摄影"}, {"0", "教育教学"},
                                       {"0", "其他"},       {"1", "言情小说"}, {"4", "软件编程"}};
        for (const auto &row : rows)
            conn.ExecSQL(QStringLiteral("insert into hetongfenname(PID, CAPTION) values(?, ?)"),
                         {QString::fromUtf8(row[0]), QString::fromUtf8(row[1])});
        // A single transaction holds the nine inserts, and the tests start with none open.
        conn.Commit();
    }
    QString loaded()
    {
        // Gives the error text on failure, then the first broken link, and only then the shape, so
        // one string comparison checks all three.
        const Result<CategoryTree> tree = store.read(QStringLiteral("图书分类"));
        if (!tree)
            return QStringLiteral("failed: ") + tree.error();
        const QString broken = inconsistency(*tree);
        return broken.isEmpty() ? shape(*tree) : broken;
    }
    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        return conn.ExecSQLScalar(sql, values);
    }
    int rows() { return value(QStringLiteral("select count(*) from hetongfenname")).toInt(); }
    QString row(int key)
    {
        const QVariant v =
            value(QStringLiteral("select PID || ':' || CAPTION from hetongfenname where Id = ?"), {key});
        return v.isNull() ? QStringLiteral("<none>") : v.toString();
    }

    TempWorkFolder folder;
    FDConnection conn;
    CategoryStore store;
};

} // namespace

class TestCategoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows the per-parent reading would never reach stay out, and the read still ends.
    void readOrdersDepthFirst_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("expected");
        const QString insert = QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(%1)");
        // Each data row runs its statements on the seed table and then reads the tree.
        QTest::newRow("seed") << QStringList{} << seedShape;
        QTest::newRow("empty") << QStringList{QStringLiteral("delete from hetongfenname")}
                               << QStringLiteral("图书分类:0");
        // Rows whose parent chain never reaches key 0 leave the seed shape unchanged: a parent of
        // 99, a two-row cycle, a row that is its own parent, and a second key 0.
        QTest::newRow("orphan with a child")
            << QStringList{insert.arg("20, 99, 'o'"), insert.arg("21, 20, 'oc'")} << seedShape;
        QTest::newRow("cycle") << QStringList{insert.arg("20, 21, 'a'"), insert.arg("21, 20, 'b'")}
                               << seedShape;
        QTest::newRow("own parent") << QStringList{insert.arg("20, 20, 's'")} << seedShape;
        QTest::newRow("key 0") << QStringList{insert.arg("0, 0, 'zero'")} << seedShape;
        // NULL and text parents match no key.
        QTest::newRow("null and text parents")
            << QStringList{insert.arg("20, NULL, 'n'"), insert.arg("21, 'x', 't'")} << seedShape;
        // A parent stored as 2.0 reads as key 2, while 2.5 matches no key.
        QTest::newRow("real parent without fraction")
            << QStringList{insert.arg("20, 2.0, 'r'"), insert.arg("21, 2.5, 'half'")}
            << QStringLiteral("图书分类:0{网络小说:1{言情小说:8},经典文学:2{r:20},动漫幽默:3,"
                              "计算机网络:4{软件编程:9},旅游摄影:5,教育教学:6,其他:7}");
        // Keys far apart or below zero are looked up another way than the counter's keys.
        QTest::newRow("far and negative keys")
            << QStringList{insert.arg("-5, 1, 'neg'"), insert.arg("2000000000, -5, 'far'")}
            << QStringLiteral(
                   "图书分类:0{网络小说:1{neg:-5{far:2000000000},言情小说:8},经典文学:2,动漫幽默:3,"
                   "计算机网络:4{软件编程:9},旅游摄影:5,教育教学:6,其他:7}");
        // Children come in key order whatever the insert order. early:20 follows 言情小说:8, and g:21
        // lands under 8.
        QTest::newRow("grandchild, children in key order")
            << QStringList{insert.arg("21, 8, 'g'"), insert.arg("20, 1, 'early'")}
            << QStringLiteral("图书分类:0{网络小说:1{言情小说:8{g:21},early:20},经典文学:2,动漫幽默:3,"
                              "计算机网络:4{软件编程:9},旅游摄影:5,教育教学:6,其他:7}");
    }
    void readOrdersDepthFirst()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, expected);
        // A fresh fixture for each data row, so one row's statements never reach another row.
        StoreFixture f;
        for (const QString &sql : statements)
            f.conn.ExecSQL(sql);
        QCOMPARE(f.loaded(), expected);
    }

    void readFailureIsReported_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("caption");
        // A wrong table and a wrong caption column each make read fail.
        QTest::newRow("missing table") << QStringLiteral("nosuchtable") << QStringLiteral("Caption");
        QTest::newRow("missing column") << QStringLiteral("hetongfenname") << QStringLiteral("nosuchcolumn");
    }
    void readFailureIsReported()
    {
        QFETCH(QString, table);
        QFETCH(QString, caption);
        StoreFixture f(table, caption);
        const Result<CategoryTree> tree = f.store.read(QStringLiteral("图书分类"));
        QVERIFY(!tree);
        // With the real table, the error must name the wrong caption column; otherwise it must
        // name the wrong table.
        QVERIFY2(tree.error().contains(table == QLatin1String("hetongfenname") ? caption : table),
                 qPrintable(tree.error()));
    }

    // The flat array keeps its links through a mix of edits, with nodes moving in the array.
    void arrayEditsKeepTheShape()
    {
        StoreFixture f;
        Result<CategoryTree> read = f.store.read(QStringLiteral("图书分类"));
        QVERIFY(read);
        // Moved out of the Result so the edits below work on a tree of their own.
        CategoryTree tree = std::move(*read);
        tree.appendChild(tree.positionOf(9), 10, QStringLiteral("a"));  // a first child: a new group
        tree.appendChild(tree.positionOf(0), 11, QStringLiteral("b"));  // into the root's group
        tree.appendChild(tree.positionOf(1), 12, QStringLiteral("c"));  // beside 言情小说
        tree.appendChild(tree.positionOf(10), 13, QStringLiteral("d")); // deeper
        QCOMPARE(inconsistency(tree), QString());
        QCOMPARE(shape(tree), QStringLiteral("图书分类:0{网络小说:1{言情小说:8,c:12},经典文学:2,动漫幽默:3,"
                                             "计算机网络:4{软件编程:9{a:10{d:13}}},旅游摄影:5,教育教学:6,"
                                             "其他:7,b:11}"));
        // Removing 4 takes 9, 10 and 13 with it.
        tree.removeSubtree(tree.positionOf(4));
        tree.removeSubtree(tree.positionOf(8)); // the first of its group
        // The expected shape shows that this call leaves the root and all its remaining children
        // in place.
        tree.removeSubtree(0);                  // the root stays
        QCOMPARE(inconsistency(tree), QString());
        QCOMPARE(shape(tree), QStringLiteral("图书分类:0{网络小说:1{c:12},经典文学:2,动漫幽默:3,旅游摄影:5,"
                                             "教育教学:6,其他:7,b:11}"));
        for (int key : {4, 9, 10, 13, 8})
            QCOMPARE(tree.positionOf(key), -1);
        // isBelow(a, b) holds when a lies under b, and not the other way round.
        QVERIFY(tree.isBelow(tree.positionOf(12), tree.positionOf(1)));
        QVERIFY(!tree.isBelow(tree.positionOf(1), tree.positionOf(12)));
        // Parents come before their children, and children in row order: 1 and its child 12 come
        // before 2.
        QCOMPARE(tree.keysDepthFirst(), (std::vector<int>{0, 1, 12, 2, 3, 5, 6, 7, 11}));
    }

    // Captions are bound: quotes and column names are stored as typed.
    void statementsStoreAsTyped_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::newRow("double quotes") << QStringLiteral("他说\"好\"");
        QTest::newRow("lone double quote") << QStringLiteral("\"");
        QTest::newRow("single quote") << QStringLiteral("O'Reilly");
        QTest::newRow("column name") << QStringLiteral("Caption");
        QTest::newRow("blanks") << QStringLiteral("  ");
    }
    void statementsStoreAsTyped()
    {
        QFETCH(QString, caption);
        StoreFixture f;
        // The seed ends at key 9, so the first add gets 10.
        const Result<int> added = f.store.add(4, caption);
        QVERIFY(added);
        QCOMPARE(*added, 10);
        QCOMPARE(f.row(10), QStringLiteral("4:") + caption);
        // rename keeps the parent, 0 for key 3. move then changes only the PID, here to 9, and
        // keeps the caption.
        QVERIFY(f.store.rename(3, caption));
        QCOMPARE(f.row(3), QStringLiteral("0:") + caption);
        QVERIFY(f.store.move(3, 9));
        QCOMPARE(f.row(3), QStringLiteral("9:") + caption);
    }

    // A deleted category's key is never given again: its books keep it.
    void keysAreNeverReused()
    {
        StoreFixture f;
        // Key 9 is the highest, and after it is deleted the next add still gets 10, not 9.
        QVERIFY(f.store.removeWithDescendants(9));
        const Result<int> added = f.store.add(0, QStringLiteral("新"));
        QVERIFY(added);
        QCOMPARE(*added, 10);
    }

    // A refused statement is the failure with the database's message, and changes nothing.
    void refusedStatementsChangeNothing()
    {
        StoreFixture f;
        // These triggers make the database abort every insert and update with its own message,
        // which the store must hand back as the error.
        f.conn.ExecSQL(QStringLiteral("create trigger no_add before insert on hetongfenname "
                                      "begin select raise(abort, 'no add'); end"));
        f.conn.ExecSQL(QStringLiteral("create trigger no_edit before update on hetongfenname "
                                      "begin select raise(abort, 'no edit'); end"));
        const Result<int> added = f.store.add(0, QStringLiteral("x"));
        QVERIFY(!added);
        QCOMPARE(added.error(), QStringLiteral("no add"));
        const Result<void> renamed = f.store.rename(2, QStringLiteral("x"));
        QCOMPARE(renamed.error(), QStringLiteral("no edit"));
        // A move is an update too, so it is refused as well.
        QVERIFY(!f.store.move(8, 0));
        QCOMPARE(f.loaded(), seedShape);
    }

    void removeGoesDeepestFirst()
    {
        StoreFixture f;
        // Rows 10 to 12 extend the chain under 8, and 13 hangs under 0. Setting 1's parent to 12
        // then closes the cycle 1, 8, 10, 11, 12, 1.
        f.conn.ExecSQL(QStringLiteral("insert into hetongfenname(Id, PID, CAPTION) values(10, 8, '三级'), "
                                      "(11, 10, '四级'), (12, 11, 'loop'), (13, 0, 'zero child')"));
        f.conn.ExecSQL(QStringLiteral("update hetongfenname set PID = 12 where Id = 1")); // a cycle back to 1
        f.conn.ExecSQL(QStringLiteral("create table gone (k integer)"));
        // Logs each deleted key in the order the deletes run.
        f.conn.ExecSQL(QStringLiteral("create trigger log_delete before delete on hetongfenname "
                                      "begin insert into gone values(old.Id); end"));
        QVERIFY(f.store.removeWithDescendants(1));
        // Leaves go first and the key asked for comes last, and the cycle does not make the walk
        // repeat 1.
        QCOMPARE(f.value(QStringLiteral("select group_concat(k) from (select k from gone order by rowid)"))
                     .toString(),
                 QStringLiteral("12,11,10,8,1"));
        // Nine seed rows plus four inserted make 13; five deleted leave 8, and 13 under 0
        // survives.
        QCOMPARE(f.rows(), 8);
        QVERIFY(!f.conn.InTransaction());
    }

    // A row that cannot be deleted keeps the whole subtree.
    void removeIsAllOrNothing()
    {
        StoreFixture f;
        // This row gets key 10, under 8.
        f.conn.ExecSQL(QStringLiteral("insert into hetongfenname(PID, CAPTION) values(8, '三级')"));
        f.conn.ExecSQL(QStringLiteral("create trigger keep8 before delete on hetongfenname when old.Id = 8 "
                                      "begin select raise(abort, 'kept'); end"));
        // Deleting 1 reaches 8, whose delete the trigger refuses.
        const Result<void> removed = f.store.removeWithDescendants(1);
        QCOMPARE(removed.error(), QStringLiteral("kept"));
        // All 10 rows remain, including row 10, which is deepest and deleted before 8, so the
        // deletes already done were undone.
        QCOMPARE(f.rows(), 10);
        QCOMPARE(f.row(10), QStringLiteral("8:三级"));
        QVERIFY(!f.conn.InTransaction());
    }

    // The model answers from the array, and its indexes follow nodes that edits move in the array.
    void modelFollowsEdits()
    {
        StoreFixture f;
        CategoryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // An empty model has no rows, and its root index gives key -1 with an empty caption.
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(CategoryModel::record(model.root()), (TNodeData{-1, QString()}));
        Result<CategoryTree> read = f.store.read(QStringLiteral("图书分类"));
        QVERIFY(read);
        model.replace(std::move(*read));
        QCOMPARE(model.rowCount(), 1);
        // The one top row is the tree's root, and its seven children are the seed's top
        // categories.
        QCOMPARE(model.rowCount(model.root()), 7);
        const QPersistentModelIndex other = model.indexOfKey(7);
        const QPersistentModelIndex deep = model.indexOfKey(9);
        QCOMPARE(CategoryModel::record(deep), (TNodeData{9, QStringLiteral("软件编程")}));
        QCOMPARE(deep.parent(), model.indexOfKey(4));
        QCOMPARE(deep.data(CategoryModel::SelectedIndexRole).toInt(), 2);
        QCOMPARE(model.root().data(CategoryModel::ImageIndexRole).toInt(), 0);

        const QModelIndex added = model.appendChild(model.indexOfKey(1), 10, QStringLiteral("新"));
        // The new key 10 follows 8 under 1, at row 1.
        QCOMPARE(added.row(), 1);
        QCOMPARE(added.parent(), model.indexOfKey(1));
        // A key already present is refused with an invalid index.
        QVERIFY(!model.appendChild(model.root(), 10, QStringLiteral("twice")).isValid());
        // setShownText changes only the text shown, and the record keeps its caption, unlike
        // setCaption below.
        model.setShownText(deep, QStringLiteral("typed"));
        QCOMPARE(deep.data().toString(), QStringLiteral("typed"));
        QCOMPARE(CategoryModel::record(deep).Caption, QStringLiteral("软件编程"));
        model.setCaption(model.indexOfKey(3), QStringLiteral("改"));
        QCOMPARE(model.indexOfKey(3).data().toString(), QStringLiteral("改"));

        // Removing 4 with its child 9 invalidates the persistent index of 9, and 7 moves up from
        // row 6 to row 5.
        model.removeSubtree(model.indexOfKey(4));
        QVERIFY(!deep.isValid());
        QCOMPARE(CategoryModel::record(other), (TNodeData{7, QStringLiteral("其他")}));
        QCOMPARE(other.row(), 5);
        model.removeSubtree(model.root()); // the root stays
        QCOMPARE(model.rowCount(), 1);
        // After all the edits, the array's links still agree.
        QCOMPARE(inconsistency(model.tree()), QString());
    }
};

// No GUI application is needed, since only the model and the database are used.
QTEST_GUILESS_MAIN(TestCategoryStore)
#include "tst_categorystore.moc"
