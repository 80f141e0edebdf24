#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/FDQueryModel.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using Footer = DBGridEh::FooterKind;

// An encrypted database in a fresh working folder with `books(Id, title, jine, note)`;
// book i has the title "book i" and the value i + 0.25.
struct BookDb {
    explicit BookDb(int books)
    {
        connection.Params.Add(QStringLiteral("Database=grid.db"));
        connection.Params.Add(QStringLiteral("Password=k"));
        connection.ExecSQL(
            QStringLiteral("create table books (Id integer primary key, title text, jine real, note text)"));
        if (books > 0)
            connection.ExecSQL(
                QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                               "insert into books (title, jine) select 'book ' || i, i + 0.25 from n"),
                {books});
    }
    TempWorkFolder folder;
    FDConnection connection;
};

static const QString bookList = QStringLiteral("select Id, title, jine from books order by Id");

// A real click on a column title; false (with the message) when it brought up an error.
static bool clickTitle(DBGridEh &grid, int column)
{
    Dialogs::Recorder dialogs;
    QHeaderView *header = grid.horizontalHeader();
    const QPoint point(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
    if (!dialogs.shown.isEmpty())
        qWarning("%s", qPrintable(dialogs.texts().join(u'\n')));
    return dialogs.shown.isEmpty();
}

// The column-0 keys of every row of the grid, in the order shown.
static QList<int> shownIds(DBGridEh &grid)
{
    QAbstractItemModel *model = grid.model();
    while (model->canFetchMore({}))
        model->fetchMore({});
    QList<int> ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->index(row, 0).data().toInt());
    return ids;
}

static int idOfCurrentRow(DBGridEh &grid)
{
    return grid.currentRow() < 0 ? -1 : grid.model()->index(grid.currentRow(), 0).data().toInt();
}

class TestGrid : public QObject {
    Q_OBJECT
    QTemporaryDir m_settings;

private Q_SLOTS:
    void initTestCase()
    {
        // The user's settings (remembered column widths) go to a folder of the test's own.
        QVERIFY(m_settings.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    }

    // The model stays consistent through loads, lazy fetches, cursor moves, posted edits and a close.
    void modelFollowsTheQuery()
    {
        BookDb db(600);
        FDQuery query(&db.connection);
        FDQueryModel *model = FDQueryModel::of(&query);
        QCOMPARE(FDQueryModel::of(&query), model);
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        query.Open(bookList);
        QCOMPARE(model->columnCount(), 3);
        while (model->canFetchMore({}))
            model->fetchMore({});
        QCOMPARE(model->rowCount(), 600);
        query.MoveTo(599);
        QCOMPARE(model->currentRow(), 599);
        QCOMPARE(model->headerData(599, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
        QCOMPARE(model->headerData(598, Qt::Vertical).toString(), QString());

        query.Open(QStringLiteral("select * from books where Id <= 3"));
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), 4);
        QCOMPARE(model->currentRow(), 0);
        DBGridEh grid;
        grid.setDataSource(&query);
        grid.setFooterRowCount(1);
        grid.setColumnFooter(QStringLiteral("jine"), Footer::Sum);
        QCOMPARE(grid.footerText(2), QStringLiteral("6.75"));

        query.MoveTo(1);
        query.Edit();
        query.FieldByName(QStringLiteral("jine")).SetAsFloat(100);
        query.Post();
        QCOMPARE(model->index(1, 2).data().toString(), QStringLiteral("100"));
        QCOMPARE(grid.footerText(2), QStringLiteral("104.5")); // the sum is taken again after a post

        query.Append();
        query.FieldByName(QStringLiteral("title")).SetAsString(QStringLiteral("new"));
        query.Post();
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(model->currentRow(), 3);
        QCOMPARE(model->index(3, 1).data().toString(), QStringLiteral("new"));

        query.Close();
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->columnCount(), 0);
        QCOMPARE(grid.currentRow(), -1);
    }

    // A large list opens with its first rows only, yet the footer totals every row of it.
    void largeListOpensAtOnceWithFullSum()
    {
        BookDb db(10000);
        FDQuery query(&db.connection);
        DBGridEh grid;
        grid.setFooterRowCount(1);
        grid.setDataSource(&query);
        query.Open(bookList);
        grid.setColumnFooter(1, Footer::StaticText, QStringLiteral("合计："));
        grid.setColumnFooter(2, Footer::Sum);
        grid.resize(500, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCoreApplication::processEvents();

        QCOMPARE(grid.footerText(1), QStringLiteral("合计："));
        QCOMPARE(grid.footerText(2), QStringLiteral("50007500")); // sum of i + 0.25 for i = 1..10000
        QCOMPARE(grid.footerText(0), QString());
        QVERIFY(query.fetchedCount() < 1000);
        QCOMPARE(grid.model()->rowCount(), query.fetchedCount());

        // A grid taller than the rows read so far reads the next chunk, though its column 0 is hidden.
        grid.setColumnWidth(0, 0);
        int before = grid.model()->rowCount();
        grid.resize(500, before * grid.rowHeight(0) + 200);
        QCoreApplication::processEvents();
        QCOMPARE(grid.model()->rowCount(), before + FDQueryModel::ChunkSize);

        // Scrolling to the end fetches one more chunk.
        before = grid.model()->rowCount();
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
        QCOMPARE(grid.model()->rowCount(), before + FDQueryModel::ChunkSize);
        QCOMPARE(query.fetchedCount(), grid.model()->rowCount());
    }

    void footerSum_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("sum");
        const QString all = QStringLiteral("select Id, v from vals order by Id");
        QTest::newRow("every row, nulls and empty text")
            << all << QVariantList() << 1 << QStringLiteral("13.75");
        QTest::newRow("bound parameter") << QStringLiteral("select Id, v from vals where grp = ?")
                                         << QVariantList{QStringLiteral("b")} << 1 << QStringLiteral("12.25");
        QTest::newRow("empty result") << QStringLiteral("select Id, v from vals where Id < 0")
                                      << QVariantList() << 1 << QStringLiteral("0");
        QTest::newRow("only null") << QStringLiteral("select Id, v from vals where Id = 2") << QVariantList()
                                   << 1 << QStringLiteral("0");
        QTest::newRow("integers") << all << QVariantList() << 0 << QStringLiteral("15");
        QTest::newRow("repeated column names")
            << QStringLiteral("select a.Id, b.Id, a.v from vals a join vals b on b.Id = 6 - a.Id")
            << QVariantList() << 1 << QStringLiteral("15");
        QTest::newRow("semicolon and comment") << QStringLiteral("select Id, v from vals; -- all of them")
                                               << QVariantList() << 1 << QStringLiteral("13.75");
        QTest::newRow("trailing comment") << QStringLiteral("select Id, v from vals -- all of them")
                                          << QVariantList() << 1 << QStringLiteral("13.75");
        QTest::newRow("with clause")
            << QStringLiteral("with a as (select * from vals where grp = 'a') select Id, v from a")
            << QVariantList() << 1 << QStringLiteral("1.5");
    }

    // The footer sum comes from one aggregate over the query's own statement and parameters.
    void footerSum()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        QFETCH(int, column);
        QFETCH(QString, sum);
        BookDb db(0);
        db.connection.ExecSQL(QStringLiteral("create table vals (Id integer primary key, grp text, v real)"));
        db.connection.ExecSQL(
            QStringLiteral("insert into vals values (1, 'a', 1.5), (2, 'a', null), (3, 'b', 2.25), "
                           "(4, 'b', 10), (5, 'c', '')"));
        FDQuery query(&db.connection);
        DBGridEh grid;
        grid.setFooterRowCount(1);
        grid.setDataSource(&query);
        query.SQL.Add(sql);
        query.Params = params;
        query.Open();
        query.Params.clear(); // the sum uses the parameters the result was opened with
        grid.setColumnFooter(column, Footer::Sum);
        QCOMPARE(grid.footerText(column), sum);
    }

    void cellText_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("null");
        QTest::addColumn<bool>("rightAligned");
        QTest::newRow("null") << QStringLiteral("null") << QString() << true << false;
        QTest::newRow("empty text") << QStringLiteral("''") << QString() << false << false;
        QTest::newRow("text") << QStringLiteral("'书名'") << QStringLiteral("书名") << false << false;
        QTest::newRow("real") << QStringLiteral("1234.5") << QStringLiteral("1234.5") << false << true;
        QTest::newRow("integer") << QStringLiteral("42") << QStringLiteral("42") << false << true;
        QTest::newRow("blob") << QStringLiteral("x'0102'") << QStringLiteral("(BLOB)") << false << false;
    }

    void cellText()
    {
        QFETCH(QString, expression);
        QFETCH(QString, shown);
        QFETCH(bool, null);
        QFETCH(bool, rightAligned);
        BookDb db(0);
        FDQuery query(&db.connection);
        FDQueryModel *model = FDQueryModel::of(&query);
        query.Open(QStringLiteral("select ") + expression + QStringLiteral(" as value"));
        const QModelIndex cell = model->index(0, 0);
        QCOMPARE(cell.data().toString(), shown);
        QCOMPARE(cell.data(Qt::EditRole).isNull(), null);
        QCOMPARE(cell.data(Qt::TextAlignmentRole).toInt() == int(Qt::AlignRight | Qt::AlignVCenter),
                 rightAligned);
    }

    void sortByTitleClick_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QList<int>>("ascending"); // the ids, in the order a first click shows them
        // Each order differs from the one the plain bytes or the text of numbers would give.
        QTest::newRow("Chinese titles in pinyin order") << 1 << QList<int>{3, 4, 5, 2, 1};
        QTest::newRow("numbers as numbers") << 2 << QList<int>{4, 2, 5, 1, 3};
        QTest::newRow("dates stored as text") << 3 << QList<int>{3, 2, 5, 4, 1};
        QTest::newRow("numbers inside text") << 4 << QList<int>{4, 3, 2, 5, 1};
        QTest::newRow("reals") << 5 << QList<int>{4, 5, 2, 3, 1};
    }

    // A click on a title sorts by that column in the database and a second click reverses it;
    // the arrow, the columns' layout, the footer sum and the current record all stay right.
    void sortByTitleClick()
    {
        QFETCH(int, column);
        QFETCH(QList<int>, ascending);
        BookDb db(0);
        db.connection.ExecSQL(
            QStringLiteral("create table cases (Id integer primary key, title text, n integer, "
                           "d varchar(50), code varchar(50), jine real)"));
        db.connection.ExecSQL(QStringLiteral("insert into cases values "
                                             "(1, '张爱玲文集', 10, '2020/10/1', 'B-10', 100), "
                                             "(2, '城南旧事', 2, '2020/9/1', 'B-2', 2.25), "
                                             "(3, '阿Q正传', 33, '2019/12/31', 'B-1', 10), "
                                             "(4, '边城', 1, '2020/9/15', 'A-7', -1), "
                                             "(5, '边城', 2, '2020/9/1', 'B-2', 0.5)"));
        FDQuery query(&db.connection);
        DBGridEh grid;
        grid.setFooterRowCount(1);
        grid.setDataSource(&query);
        QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString list = QStringLiteral("select Id, title, n, d, code, jine from cases order by Id");
        query.Open(list);
        grid.setColumnTitle(1, QStringLiteral("书名"));
        grid.setColumnWidth(0, 0);
        grid.setColumnWidth(1, 120);
        grid.setColumnFooter(1, Footer::StaticText, QStringLiteral("合计："));
        grid.setColumnFooter(5, Footer::Sum);
        grid.resize(700, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCOMPARE(grid.footerText(5), QStringLiteral("111.75"));
        QCOMPARE(grid.horizontalHeader()->sortIndicatorSection(), -1);

        // The user makes the record with key 2 current by clicking it.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          grid.visualRect(grid.model()->index(1, 2)).center());
        QCOMPARE(idOfCurrentRow(grid), 2);

        QVERIFY(clickTitle(grid, column));
        QCOMPARE(shownIds(grid), ascending);
        QCOMPARE(grid.horizontalHeader()->sortIndicatorSection(), column);
        QCOMPARE(grid.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(idOfCurrentRow(grid), 2);
        QCOMPARE(query.Fields(0).AsInteger(), 2);
        QCOMPARE(grid.footerText(5), QStringLiteral("111.75"));
        QCOMPARE(grid.footerText(1), QStringLiteral("合计："));
        QCOMPARE(grid.columnTitle(1), QStringLiteral("书名"));
        QVERIFY(grid.isColumnHidden(0));
        QCOMPARE(grid.columnWidth(1), 120);
        if (qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR"))
            grid.grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") +
                             QStringLiteral("/sorted-%1.png").arg(column));

        QVERIFY(clickTitle(grid, column));
        QList<int> descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(shownIds(grid), descending);
        QCOMPARE(grid.horizontalHeader()->sortIndicatorSection(), column);
        QCOMPARE(grid.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(idOfCurrentRow(grid), 2);
        QCOMPARE(grid.footerText(5), QStringLiteral("111.75"));

        // The page's refresh reopens its own statement: the order stays while the list is the same
        // list, and another list comes in its own order.
        query.Open(list);
        QCOMPARE(shownIds(grid), descending);
        QCOMPARE(grid.horizontalHeader()->sortIndicatorSection(), column);
        query.Open(QStringLiteral("select Id, title from cases order by Id"));
        QCOMPARE(shownIds(grid), (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(grid.horizontalHeader()->sortIndicatorSection(), -1);
    }

    // A large list sorts in the database and still reads only what is shown; the current record
    // is found wherever the order puts it.
    void largeListSortsLazily()
    {
        BookDb db(10000);
        FDQuery query(&db.connection);
        DBGridEh grid;
        grid.setFooterRowCount(1);
        grid.setDataSource(&query);
        query.Open(bookList);
        grid.setColumnFooter(2, Footer::Sum);
        grid.resize(500, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCOMPARE(idOfCurrentRow(grid), 1);

        QVERIFY(clickTitle(grid, 1)); // "book 1", "book 2", ...: the numbers in the titles count as numbers
        QCOMPARE(grid.model()->index(1, 1).data().toString(), QStringLiteral("book 2"));
        QCOMPARE(grid.model()->index(9, 1).data().toString(), QStringLiteral("book 10"));
        QVERIFY(query.fetchedCount() < 1000);
        QCOMPARE(idOfCurrentRow(grid), 1);

        QVERIFY(clickTitle(grid, 1));
        QCOMPARE(grid.model()->index(0, 1).data().toString(), QStringLiteral("book 10000"));
        QCOMPARE(grid.currentRow(), 9999); // "book 1" is last now, and still the current record
        QCOMPARE(idOfCurrentRow(grid), 1);
        QCOMPARE(grid.rowAt(grid.viewport()->height() / 2) > 9000, true);
        QCOMPARE(grid.footerText(2), QStringLiteral("50007500"));
    }

    // Widths the user drags win over the widths the program sets, per grid name, across a reload
    // and a new grid (a restart); the program's widths stay the defaults elsewhere.
    void userWidthsAreRemembered()
    {
        BookDb db(20);
        FDQuery query(&db.connection);
        auto load = [&](DBGridEh &grid) { // what a page's refresh does
            query.Open(bookList);
            grid.setColumnWidth(0, 0);
            grid.setColumnWidth(1, 80);
            grid.setColumnWidth(2, 50);
        };
        {
            DBGridEh grid;
            grid.setObjectName(QStringLiteral("DBGridEh1"));
            grid.setDataSource(&query);
            load(grid);
            grid.resize(500, 300);
            grid.show();
            QVERIFY(QTest::qWaitForWindowExposed(&grid));

            // The user drags the right border of column 1 by 60 pixels.
            QHeaderView *header = grid.horizontalHeader();
            const QPoint border(header->sectionViewportPosition(1) + header->sectionSize(1) - 1,
                                header->height() / 2);
            QTest::mousePress(header->viewport(), Qt::LeftButton, {}, border);
            QTest::mouseMove(header->viewport(), border + QPoint(30, 0));
            QTest::mouseMove(header->viewport(), border + QPoint(60, 0));
            QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, border + QPoint(60, 0));
            QCOMPARE(grid.columnWidth(1), 140);

            load(grid);
            QCOMPARE(grid.columnWidth(1), 140);
            QCOMPARE(grid.columnWidth(2), 50);
            QVERIFY(grid.isColumnHidden(0));
        }
        DBGridEh restarted;
        restarted.setObjectName(QStringLiteral("DBGridEh1"));
        restarted.setDataSource(&query);
        load(restarted);
        QCOMPARE(restarted.columnWidth(1), 140);
        QCOMPARE(restarted.columnWidth(2), 50);

        DBGridEh other;
        other.setObjectName(QStringLiteral("DBGridEh4"));
        other.setDataSource(&query);
        load(other);
        QCOMPARE(other.columnWidth(1), 80);

        // Another list in the same grid: its column 1 is another field, at the program's width.
        query.Open(QStringLiteral("select Id, note from books"));
        restarted.setColumnWidth(1, 80);
        QCOMPARE(restarted.columnWidth(1), 80);
    }

    // A column of dates is at least as wide as a date's text, without measuring the rows.
    void datesShowInFull()
    {
        BookDb db(0);
        db.connection.ExecSQL(
            QStringLiteral("create table dated (Id integer primary key, d varchar(50), t text)"));
        db.connection.ExecSQL(
            QStringLiteral("insert into dated values (1, '2020/12/31', 'x'), (2, '1999/1/1', ''), "
                           "(3, null, null)"));
        FDQuery query(&db.connection);
        DBGridEh grid;
        grid.setDataSource(&query);
        query.Open(QStringLiteral("select Id, d, t from dated"));
        grid.setColumnWidth(1, 40);
        grid.setColumnWidth(2, 40);
        QStyleOptionViewItem option;
        option.initFrom(&grid);
        option.font = grid.font();
        option.features = QStyleOptionViewItem::HasDisplay;
        const QSize needed = grid.itemDelegate()->sizeHint(option, grid.model()->index(0, 1));
        QVERIFY(grid.columnWidth(1) >= needed.width() + 1); // the cell gives one pixel to the grid line
        QCOMPARE(grid.columnWidth(2), 40);
        grid.setColumnWidth(1, 300); // wider than a date: the program's width
        QCOMPARE(grid.columnWidth(1), 300);
    }

    // Titles, widths and footers are per column of the current result and are dropped when the
    // query is reopened; the hidden id column stays column 0; the footer follows the columns.
    void layoutAppliesPerLoad()
    {
        BookDb db(3);
        FDQuery query(&db.connection);
        DBGridEh grid;
        grid.setFooterRowCount(1);
        grid.setDataSource(&query);
        query.Open(bookList);
        grid.setColumnTitle(1, QStringLiteral("书名"));
        grid.setColumnTitle(QStringLiteral("JINE"), QStringLiteral("图书金额"));
        grid.setColumnWidth(0, 0);
        grid.setColumnWidth(1, 290);
        grid.setColumnWidth(QStringLiteral("jine"), 250);
        grid.setColumnFooter(1, Footer::StaticText, QStringLiteral("合计："));

        QHeaderView *header = grid.horizontalHeader();
        QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Id"));
        QCOMPARE(grid.columnTitle(1), QStringLiteral("书名"));
        QCOMPARE(grid.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("图书金额"));
        QVERIFY(grid.isColumnHidden(0));
        QCOMPARE(grid.columnWidth(1), 290);
        QCOMPARE(grid.columnWidth(2), 250);
        QCOMPARE(grid.model()->index(2, 0).data().toString(), QStringLiteral("3"));

        auto *footer = grid.findChild<QTableView *>(QStringLiteral("footer"));
        QVERIFY(footer);
        QCOMPARE(footer->model()->index(0, 1).data().toString(), QStringLiteral("合计："));
        QVERIFY(footer->isColumnHidden(0));
        QCOMPARE(footer->columnWidth(1), 290);
        QCOMPARE(footer->columnWidth(2), 250);
        header->resizeSection(2, 260); // the user drags a column border
        QCOMPARE(footer->columnWidth(2), 260);

        // The footer scrolls sideways with the rows.
        grid.resize(300, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(footer->isVisible());
        QVERIFY(grid.horizontalScrollBar()->maximum() > 0);
        grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(footer->horizontalScrollBar()->value(), grid.horizontalScrollBar()->value());
        QCOMPARE(footer->columnViewportPosition(2), grid.columnViewportPosition(2));

        // Another statement into the same query rebuilds the columns from its fields.
        query.Open(QStringLiteral("select note, title from books"));
        QCOMPARE(grid.columnCount(), 2);
        QCOMPARE(grid.columnTitle(0), QStringLiteral("note"));
        QCOMPARE(grid.columnTitle(1), QStringLiteral("title"));
        QVERIFY(!grid.isColumnHidden(0));
        QCOMPARE(grid.columnWidth(1), header->defaultSectionSize());
        QCOMPARE(footer->model()->columnCount(), 2);
        QCOMPARE(grid.footerText(1), QString());
        QCOMPARE(grid.columnFooter(1), Footer::None);
        QVERIFY_THROWS_EXCEPTION(DataError, grid.setColumnTitle(2, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(DataError, grid.setColumnWidth(QStringLiteral("jine"), 50));
    }

    // Two grids over one query share its current row, which is the query's cursor, while each
    // keeps its own widths.
    void gridsShareTheCurrentRow()
    {
        BookDb db(1000);
        FDQuery query(&db.connection);
        DBGridEh grid1;
        DBGridEh grid4;
        grid1.setDataSource(&query);
        grid4.setDataSource(&query);
        query.Open(bookList);
        QCOMPARE(grid1.model(), grid4.model());
        QCOMPARE(grid1.selectionModel(), grid4.selectionModel());
        QCOMPARE(grid1.currentRow(), 0);
        QCOMPARE(grid4.currentRow(), 0);
        grid1.setColumnWidth(0, 0);
        grid4.setColumnWidth(0, 0);
        grid1.setColumnWidth(1, 60);
        grid4.setColumnWidth(1, 70);
        QCOMPARE(grid1.columnWidth(1), 60);
        QCOMPARE(grid4.columnWidth(1), 70);

        grid1.setCurrentIndex(grid1.model()->index(5, 1));
        QCOMPARE(grid4.currentRow(), 5);
        QCOMPARE(query.RecNo(), 5);
        QCOMPARE(query.Fields(0).AsInteger(), 6);

        // The query moves (past the rows fetched so far): both grids follow and show the row.
        grid4.resize(400, 200);
        grid4.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid4));
        query.MoveTo(700);
        QCOMPARE(grid1.currentRow(), 700);
        QCOMPARE(grid4.currentIndex().row(), 700);
        QCOMPARE(grid4.rowAt(grid4.viewport()->height() / 2) > 600, true);
        query.Next();
        QCOMPARE(grid4.currentRow(), 701);

        grid4.setCurrentRow(2);
        QCOMPARE(query.FieldByName(QStringLiteral("title")).AsString(), QStringLiteral("book 3"));
        QCOMPARE(grid1.currentRow(), 2);

        query.Open(bookList); // a reload puts both grids on the first row
        QCOMPARE(grid1.currentRow(), 0);
        QCOMPARE(grid4.currentRow(), 0);
    }

    // The footer lies over the bottom of the rows: the last row and the current row scroll clear of it.
    void footerNeverCoversARow()
    {
        BookDb db(40);
        FDQuery query(&db.connection);
        DBGridEh grid;
        grid.setFooterRowCount(1);
        grid.setDataSource(&query);
        query.Open(bookList);
        grid.setColumnWidth(0, 0);
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        auto *footer = grid.findChild<QTableView *>(QStringLiteral("footer"));
        QVERIFY(footer && footer->isVisible());
        const int limit = footer->y() - grid.viewport()->y(); // the footer's top in viewport coordinates
        QVERIFY(limit > 0 && limit < grid.viewport()->height());
        auto lastRowIsClear = [&] {
            const int top = grid.rowViewportPosition(39);
            return top >= 0 && top + grid.rowHeight(39) <= limit;
        };

        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
        QVERIFY(lastRowIsClear());
        grid.scrollToTop();
        QVERIFY(!lastRowIsClear());
        grid.setCurrentRow(39);
        QVERIFY(lastRowIsClear());
    }

    // Clicks make the row current before the signal; a right click opens the context menu on that row.
    void clicksAndContextMenu()
    {
        BookDb db(20);
        FDQuery query(&db.connection);
        DBGridEh grid;
        grid.setFooterRowCount(1);
        grid.setDataSource(&query);
        query.Open(bookList);
        grid.setColumnWidth(0, 0);
        grid.resize(500, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QSignalSpy clicks(&grid, &DBGridEh::cellClick);
        QSignalSpy doubleClicks(&grid, &DBGridEh::rowDoubleClicked);
        int recAtClick = -1;
        connect(&grid, &DBGridEh::cellClick, this, [&] { recAtClick = query.RecNo(); });

        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          grid.visualRect(grid.model()->index(3, 2)).center());
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), 3);
        QCOMPARE(clicks.at(0).at(1).toInt(), 2);
        QCOMPARE(recAtClick, 3);

        // A real double click: the first click's press and release, then the double-click event.
        const QPoint row4 = grid.visualRect(grid.model()->index(4, 1)).center();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, row4);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, row4);
        QCOMPARE(doubleClicks.count(), 1);
        QCOMPARE(doubleClicks.at(0).at(0).toInt(), 4);
        QCOMPARE(query.Fields(0).AsInteger(), 5);

        QMenu menu;
        menu.addAction(QStringLiteral("删除"));
        grid.setContextMenu(&menu);
        const QPoint point = grid.visualRect(grid.model()->index(7, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, grid.viewport()->mapToGlobal(point));
        QApplication::sendEvent(grid.viewport(), &event);
        QVERIFY(menu.isVisible());
        QCOMPARE(query.RecNo(), 7);
        menu.hide();
    }
};

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
