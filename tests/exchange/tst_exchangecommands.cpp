// The main window's export, import, workbook import, backup and restore, driven through the real
// program in a fresh working folder.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStrip.h"
#include "authors/AuthorPage.h"
#include "books/BookListPage.h"
#include "exchange/ImportLimits.h"
#include "exchange/TextDecoder.h"
#include "platform/DBGridEh.h"
#include "platform/FDQuery.h"
#include "session/DataFile.h"
#include "session/Settings.h"
#include "support/TestSupport.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"
#include "users/AccountPage.h"
#include "widgets/JobProgressWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// readRows writes SQL NULL as this marker, so a NULL and an empty string compare differently. In
// authorRoundTrip the XML row expects a NULL to come back as this marker, and the comma-separated
// row expects an empty string.
const QString nullMark = QStringLiteral("<NULL>");
// These are the six wldw columns that the round-trip and block tests insert and read back, in this
// order. Every insert built from it binds six placeholders in the same order.
const QString authorColumns = QStringLiteral("mingchen,fuzheren,dianhua,dizhi,youbian,beizhu");

// This is the connection of the program under test. The checks read through a separate connection
// from openSecondConnection instead.
FDConnection &programConnection() { return programSession().connection(); }

// What a second connection reads back: each value's text, NULL as <NULL>.
QList<QStringList> readRows(const QString &sql)
{
    // The rows are read through a connection of their own, opened with the program's key. The test
    // therefore sees the database file from outside the program's connection.
    auto other = openSecondConnection(Settings::databaseKey());
    FDQuery query(other.get());
    query.Open(sql);
    QList<QStringList> rows;
    // Each row is read up to Eof. Each column becomes one string, so a row of six fields gives a
    // QStringList of six.
    for (; !query.Eof(); query.Next()) {
        QStringList row;
        for (int c = 0; c < query.FieldCount(); ++c)
            row.append(query.Fields(c).IsNull() ? nullMark : query.Fields(c).AsString());
        rows.append(row);
    }
    return rows;
}

// row.value(0) yields an empty string for a row without columns, so a short row cannot throw here.
QStringList firstColumn(const QString &sql)
{
    QStringList values;
    for (const QStringList &row : readRows(sql))
        values.append(row.value(0));
    return values;
}

// This takes the first value of the first row. If no row came back, both value() calls give
// defaults and toInt() of an empty string is 0.
int count(const QString &table)
{
    return readRows(QStringLiteral("select count(*) from ") + table).value(0).value(0).toInt();
}

// An unopenable or absent file reads as an empty QByteArray. A missing file therefore compares
// equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates an existing file. The result is true only when the file opened and write()
// reports every byte written. For example, 10 bytes of which 6 were written gives false.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The files of the working folder, to see that no temporary copy is left behind.
QStringList workFiles() { return QDir::current().entryList(QDir::Files, QDir::Name); }

// The biaoti column index is looked up once, then each row's value is taken in list order. Two
// rows titled first and second give "first,second".
QString bookTitles(FDQuery &list)
{
    QStringList titles;
    const int column = list.fieldIndex(QStringLiteral("biaoti"));
    for (int row = 0; row < list.RecordCount(); ++row)
        titles.append(list.value(row, column).toString());
    return titles.join(u',');
}

// A database of someone else's: our tables under another key, or other tables under our key.
void makeForeignDatabase(const QString &name, const QString &key, bool ourTables)
{
    // The connection is given only a Database and a Password parameter. With ourTables it runs the
    // program's own createStatements under the given key. Otherwise it creates just one wldw
    // table, so the key matches but the schema does not.
    FDConnection other;
    other.Params.Add(QStringLiteral("Database=") + name);
    other.Params.Add(QStringLiteral("Password=") + key);
    if (ourTables) {
        for (const QString &statement : DataFile::createStatements())
            other.ExecSQL(statement);
    } else {
        other.ExecSQL(QStringLiteral("CREATE TABLE wldw (Id integer PRIMARY KEY, mingchen string(50))"));
    }
}

// Each value names how unusableBackupIsRefused prepares Zendok.bak before it asks for a restore.
enum class BadBackup { Missing, Text, Truncated, OtherKey, ForeignTables };

// This is the text expected after each successful restore. It names the file that keeps the
// replaced database.
const QString restoredMessage =
    QStringLiteral("备份文件已经恢复，请重新登录！\n恢复前的数据库已保存为：Zendok.db.before-restore");

bool ownerOnly(const QString &path)
{
    // The mask covers the nine owner, group and other bits only, so any other flag that
    // permissions() returns is dropped before the comparison.
    const QFileDevice::Permissions all =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
        QFileDevice::ExeOther;
    // The check holds only for exactly owner read and write. Mode 0600 passes; 0640 fails on
    // ReadGroup and 0700 fails on ExeOwner.
    return (QFileInfo(path).permissions() & all) == (QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// What a grid shows in one column, top to bottom, every row fetched.
QStringList gridColumn(DBGridEh *grid, int column)
{
    // A lazily filled model reports only its first batch in rowCount(). fetchMore runs until
    // canFetchMore is false, so every row is counted.
    QAbstractItemModel *model = grid->model();
    while (model->canFetchMore({}))
        model->fetchMore({});
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values.append(model->index(row, column).data().toString());
    return values;
}

// The user's way to a page: a click on its tab.
bool showPage(QWidget *page)
{
    // The click lands on the centre of the page's tab rectangle, as a user's would. The result is
    // true only if that click made the page the current one.
    QTabWidget *pages = pageControl(mainWindow());
    QTabBar *bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(pages->indexOf(page)).center());
    return pages->currentWidget() == page;
}

// A click on a row of a grid.
void clickRow(DBGridEh *grid, int row)
{
    // The click lands on the centre of the row's cell in column 2 of the grid's model, inside the
    // viewport where mouse events are handled.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, 2)).center());
}

// The captions of the attachment strip, left to right.
QStringList stripCaptions()
{
    // The tooltip's first line is used instead of the label text, because the label may show a
    // shortened form of a long name.
    QStringList captions;
    for (const QLabel *caption : std::as_const(attachmentStrip(mainWindow())->LabelM))
        captions.append(
            caption->toolTip().section(u'\n', 0, 0)); // the whole name: a long one shows shortened
    return captions;
}

// Holds the program's connection from this, the user-interface thread, so an import on its worker
// cannot write before release(): what happens meanwhile happens while the import runs. Until then
// a 10 ms timer counts the window's ticks; once the progress window shows, `shown` is told.
class ImportHeldBack {
public:
    // The constructor sets progressWindowDelayMs to 0 so the progress window may show at once. It
    // then locks the program connection's mutex on this thread and starts a 10 ms timer. On each
    // tick while the lock is held, it counts and looks for the dialog named jobProgress. Once that
    // dialog is visible after more than five ticks, it calls `shown` and then releases, which lets
    // the worker go on.
    explicit ImportHeldBack(std::function<void(QProgressDialog *)> shown) : m_shown(std::move(shown))
    {
        maintenance::progressWindowDelayMs = 0;
        m_held = programConnection().lock();
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            // After release the timer still fires every 10 ms but does nothing. ticks therefore
            // stays at the count reached while the import was held.
            if (!m_held.owns_lock())
                return;
            ++ticks;
            auto *dialog = mainWindow()->findChild<QProgressDialog *>(QStringLiteral("jobProgress"));
            // ticks > 5 means at least six timer ticks, about 60 ms, ran on this thread while the
            // worker waited. importLeavesTheWindowAnswering checks that count afterwards.
            if (dialog && dialog->isVisible() && ticks > 5) {
                m_shown(dialog);
                release();
            }
        });
        m_ticker.start(10);
    }
    // The lock is released here as well, for the case where the dialog never showed, so a failed
    // test does not leave the connection held for the next one. The delay is then set to 500 ms,
    // whatever it was before.
    ~ImportHeldBack()
    {
        release();
        maintenance::progressWindowDelayMs = 500;
    }
    // release may be called any number of times: the owns_lock check makes each call after the
    // first do nothing.
    void release()
    {
        if (m_held.owns_lock())
            m_held.unlock();
    }
    bool released() const { return !m_held.owns_lock(); }

    // ticks is public so a test can read it after released() turns true.
    int ticks = 0;

private:
    std::function<void(QProgressDialog *)> m_shown;
    // The lock is taken on the user-interface thread. Because the mutex is recursive, that thread
    // can still lock it again, and only other threads, such as the import's worker, wait until
    // release.
    std::unique_lock<std::recursive_mutex> m_held;
    QTimer m_ticker;
};

} // namespace
// Registering BadBackup lets QTest::addColumn<BadBackup> and QFETCH carry it as a data column.
Q_DECLARE_METATYPE(BadBackup)

class TestExchangeCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;

    // The last dialog the fixture recorded. The list must not be empty; each call site follows an
    // action that shows at least one dialog.
    const Dialogs::Shown &lastShown() const { return app->dialogs.shown.last(); }

private Q_SLOTS:
    // Each test gets a fresh fixture that is started, logged in and has its category tree loaded.
    // The recorded dialogs are then cleared, so counts in the test start from the test's own
    // actions.
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
        QVERIFY(waitForTree());
        app->dialogs.shown.clear();
    }
    // The fixture is destroyed after every test, so the next init starts from a new working
    // folder.
    void cleanup() { app.reset(); }

    // ---- authors to a file and back ----

    void authorRoundTrip_data()
    {
        // csv picks the format's radio button. The two filters are the texts expected in the save
        // and open dialogs, and fileStart is the first bytes of the exported file. imported is the
        // head of the success message, and nullComesBackAs is what a stored NULL reads as after
        // the round trip.
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("saveFilter");
        QTest::addColumn<QString>("openFilter");
        QTest::addColumn<QByteArray>("fileStart");
        QTest::addColumn<QString>("imported");
        QTest::addColumn<QString>("nullComesBackAs");
        // For comma-separated text, a NULL comes back as an empty string. The file starts with the
        // header line, which ends in a comma and CRLF.
        QTest::newRow("comma-separated")
            << true << "(*.csv,逗号分隔文本) (*.csv)"
            << "逗号分隔文本(*.csv)" << QByteArray("mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n")
            << "导入CSV成功"
            << "";
        // XML keeps the difference, so a NULL comes back as NULL and reads as the <NULL> marker.
        QTest::newRow("XML") << false << "(*.XML,超文本) (*.XML)"
                             << "超文本(*.XML)" << QByteArray("<?xml") << "导入XML文件成功" << nullMark;
    }

    void authorRoundTrip()
    {
        QFETCH(bool, csv);
        QFETCH(QString, saveFilter);
        QFETCH(QString, openFilter);
        QFETCH(QByteArray, fileStart);
        QFETCH(QString, imported);
        QFETCH(QString, nullComesBackAs);
        Tmain *m = mainWindow();
        // The two rows carry the hard cases: a NULL dianhua beside an empty dizhi, a beizhu with a
        // comma and an ampersand, a NULL youbian, and a CRLF inside beizhu.
        const QString insert =
            QStringLiteral("insert into wldw (%1) values (?,?,?,?,?,?)").arg(authorColumns);
        programConnection().ExecSQL(
            insert, {"人民文学出版社", "鲁迅", QVariant(), "", "100705", "Smith, Jones & Co"});
        programConnection().ExecSQL(
            insert, {"三联书店", "钱锺书", "010-64002710", "北京市", QVariant(), "两行\r\n文字"});
        (csv ? named<QRadioButton>(m, QStringLiteral("RadioButton1"))
             : named<QRadioButton>(m, QStringLiteral("RadioButton2")))
            ->click();
        const QString path =
            app->folder.file(csv ? QStringLiteral("authors.csv") : QStringLiteral("authors.XML"));

        // A cancelled dialog touches nothing and says nothing.
        app->dialogs.answers << QString();
        // The queued empty string answers the save dialog as cancelled. Only that one dialog may
        // appear, and no file may be written.
        named<QPushButton>(m, QStringLiteral("BitBtn2"))->click();
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(lastShown().kind, QStringLiteral("save"));
        QCOMPARE(lastShown().text, saveFilter);
        QVERIFY(!QFile::exists(path));

        app->dialogs.answers << path;
        named<QPushButton>(m, QStringLiteral("BitBtn2"))->click();
        QCOMPARE(app->dialogs.lastText(), QStringLiteral("导出文件成功"));
        QVERIFY(readAll(path).startsWith(fileStart));

        // The same authors again: the user is told they are present and may skip them; 否 imports
        // them all the same.
        app->dialogs.shown.clear();
        // The answers are taken in order: the path for the open dialog, then 否 for the question
        // about authors already present.
        app->dialogs.answers << path << Dialogs::No;
        named<QPushButton>(m, QStringLiteral("Button2"))->click();
        // Three dialogs appear in order: the open dialog, the question listing both duplicate
        // names, and the result message.
        QCOMPARE(app->dialogs.shown.size(), 3);
        QCOMPARE(app->dialogs.shown.at(0).kind, QStringLiteral("open"));
        QCOMPARE(app->dialogs.shown.at(0).text, openFilter);
        const QString present =
            QStringLiteral("文件中有 2 条记录的作者在作者资料中已有同名记录（人民文学出版社、三联书店）。\n"
                           "选“是”跳过这些记录，选“否”仍然全部导入，选“取消”不导入。");
        QCOMPARE(app->dialogs.shown.at(1).text, present);
        QCOMPARE(app->dialogs.shown.at(1).buttons, Dialogs::Yes | Dialogs::No | Dialogs::Cancel);
        QCOMPARE(app->dialogs.lastText(), imported + QStringLiteral("\n导入了 2 条记录。"));

        const QList<QStringList> rows =
            readRows(QStringLiteral("select %1 from wldw order by Id").arg(authorColumns));
        // The two source rows and their two copies give four rows in all, since 否 imports the
        // duplicates under new keys.
        QCOMPARE(rows.size(), 4); // added again under new keys
        // The expected copies are the first two rows with their NULL cells replaced. Row 0 column
        // 2 (dianhua) and row 1 column 4 (youbian) become "" for CSV and stay <NULL> for XML;
        // every other cell must match exactly.
        QList<QStringList> expected = rows.mid(0, 2);
        expected[0][2] = nullComesBackAs;
        expected[1][4] = nullComesBackAs;
        QCOMPARE(rows.mid(2), expected);

        // 是 skips them, and the message counts both; 取消 imports nothing.
        app->dialogs.answers << path << Dialogs::Yes;
        named<QPushButton>(m, QStringLiteral("Button2"))->click();
        QCOMPARE(app->dialogs.lastText(),
                 imported + QStringLiteral("\n导入了 0 条记录。跳过了 2 条同名作者已有的记录。"));
        app->dialogs.shown.clear();
        // 取消 ends after the question, so only the open dialog and the question are recorded, and
        // wldw still holds 4 rows.
        app->dialogs.answers << path << Dialogs::Cancel;
        named<QPushButton>(m, QStringLiteral("Button2"))->click();
        QCOMPARE(app->dialogs.shown.size(), 2);
        QCOMPARE(count(QStringLiteral("wldw")), 4);
    }

    // A workbook without rows says so under its success; authors of a workbook already present are
    // skipped on 是, the others come in.
    void workbookImportCountsItsRows()
    {
        // The empty workbook still reports success, and adds a note that there was no row. Its
        // caption is 警告.
        Tmain *m = mainWindow();
        app->dialogs.answers << testData(QStringLiteral("workbooks/empty.xlsx"));
        action(m, "daoexcl")->trigger();
        QCOMPARE(lastShown().text,
                 QStringLiteral("数据导入成功!\n文件中没有可导入的记录，导入了 0 条记录。"));
        QCOMPARE(lastShown().caption, QStringLiteral("警告"));

        // The stored name has a space on each side, yet the import still counts it as present.
        // Trace: one of the workbook's four authors is skipped with 是, and three come in.
        programConnection().ExecSQL(QStringLiteral("insert into wldw(mingchen) values(' 三联书店 ')"));
        app->dialogs.shown.clear();
        app->dialogs.answers << testData(QStringLiteral("workbooks/authors.xlsx")) << Dialogs::Yes;
        action(m, "daoexcl")->trigger();
        QCOMPARE(app->dialogs.shown.size(), 3);
        QVERIFY2(app->dialogs.shown.at(1).text.startsWith(
                     QStringLiteral("文件中有 1 条记录的作者在作者资料中已有同名记录（三联书店）。")),
                 qPrintable(app->dialogs.shown.at(1).text));
        QCOMPARE(lastShown().text,
                 QStringLiteral("数据导入成功!\n导入了 3 条记录。跳过了 1 条同名作者已有的记录。"));
        // The query trims, so the pre-existing padded name compares as 三联书店 and heads the list
        // ahead of the three imported names.
        QCOMPARE(firstColumn(QStringLiteral("select trim(mingchen) from wldw order by Id")),
                 (QStringList{"三联书店", "人民文学出版社", "O'Reilly Media", "日期测试"}));
    }

    void csvBadLineIsReportedByItsNumber()
    {
        named<QRadioButton>(mainWindow(), QStringLiteral("RadioButton1"))->click();
        // Line 3 holds a comma outside quotes, so it has seven values.
        const QString path = app->folder.file(QStringLiteral("bad-line-3.csv"));
        QVERIFY(writeAll(path, "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\nok1,a,1,x,1,y,\r\n"
                               "Smith, Jones,a,1,x,1,y,\r\nnever,a,1,x,1,y,\r\n"));
        app->dialogs.answers << path;
        action(mainWindow(), "daoru")->trigger();
        QCOMPARE(lastShown().kind, QStringLiteral("error"));
        QVERIFY2(lastShown().text.contains(QStringLiteral("第3行")), qPrintable(lastShown().text));
        QCOMPARE(app->dialogs.count(QStringLiteral("导入CSV成功")), 0);
        QCOMPARE(count(QStringLiteral("wldw")), 1); // line 2 stays; line 4 is never read
    }

    // ---- workbooks ----

    void workbookImport_data()
    {
        // action is the object name of the QAction to trigger, and file is a test-data path. query
        // reads back what the import stored, and expected is its rows in key order.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("authors from .xlsx")
            << "daoexcl"
            << "workbooks/authors.xlsx"
            << "select mingchen from wldw order by Id"
            << QStringList{"人民文学出版社", "三联书店", "O'Reilly Media", "日期测试"};
        QTest::newRow("categories from .xls")
            << "daofenlei"
            << "workbooks/categories.xls"
            << "select CAPTION from hetongfenname where Id > 9 and PID = 0 order by Id"
            << QStringList{"历史", "科幻", "Children's", "12345"};
    }

    void workbookImport()
    {
        QFETCH(QString, action);
        QFETCH(QString, file);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        Tmain *m = mainWindow();
        const bool categories = action == QStringLiteral("daofenlei");
        // The spy records tree reloads. An author import must cause none, while a category import
        // must end in at least one.
        QSignalSpy reloaded(categoryLoader(m), &TTreeUtils::loadFinished);
        app->dialogs.answers << testData(file);
        m->findChild<QAction *>(action)->trigger();

        // Two dialogs appear: the open dialog with its caption and Excel filter, then the success
        // message with a warning icon.
        QCOMPARE(app->dialogs.shown.size(), 2);
        const Dialogs::Shown &dialog = app->dialogs.shown.first();
        QCOMPARE(dialog.kind, QStringLiteral("open"));
        QCOMPARE(dialog.caption, QStringLiteral("请选择相应的Excel文件"));
        QCOMPARE(dialog.text, QStringLiteral("Excel(*.xls *.xlsx)"));
        QCOMPARE(lastShown().text, QStringLiteral("数据导入成功!\n导入了 4 条记录。"));
        QCOMPARE(lastShown().caption, QStringLiteral("警告"));
        QCOMPARE(lastShown().icon, Dialogs::Icon::Warning);
        QCOMPARE(firstColumn(query), expected);

        if (!categories) {
            QCOMPARE(reloaded.count(), 0);
            return;
        }
        // The reload may already have finished during the import, or may still be pending; in that
        // case the test waits up to ten seconds for it.
        QVERIFY(reloaded.count() > 0 || reloaded.wait(10000));
        // Only the last expected.size() top-level captions are compared, because the categories
        // present before the import come first. With nine existing children and four imported,
        // mid(9) holds the four new ones.
        const QModelIndex root = categoryTree(m)->indexOf(0);
        QVERIFY(root.isValid());
        QStringList topLevel;
        for (int i = 0; i < root.model()->rowCount(root); ++i)
            topLevel.append(root.model()->index(i, 0, root).data().toString());
        QCOMPARE(topLevel.mid(topLevel.size() - expected.size()), expected);
    }

    void notAWorkbookChangesNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("file");
        QTest::newRow("authors, text named .xls") << "daoexcl"
                                                  << "workbooks/not-a-workbook.xls";
        QTest::newRow("categories, truncated .xlsx") << "daofenlei"
                                                     << "workbooks/truncated.xlsx";
    }

    void notAWorkbookChangesNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, file);
        // The category count is taken first, because hetongfenname holds rows before any import
        // while wldw starts empty.
        const int categories = count(QStringLiteral("hetongfenname"));
        app->dialogs.answers << testData(file);
        mainWindow()->findChild<QAction *>(action)->trigger();
        // The open dialog and one error follow; no success text may be shown.
        QCOMPARE(app->dialogs.shown.size(), 2);
        QCOMPARE(lastShown().kind, QStringLiteral("error"));
        QVERIFY(!lastShown().text.isEmpty());
        QCOMPARE(app->dialogs.count(QStringLiteral("数据导入成功!")), 0);
        QCOMPARE(count(QStringLiteral("wldw")), 0);
        QCOMPARE(count(QStringLiteral("hetongfenname")), categories);
        // After a refused category import, no tree reload may be left running.
        QVERIFY(!categoryLoader(mainWindow())->isLoading());
    }

    // ---- large and hostile input ----

    // A workbook part that inflates beyond the limit, or an .xls file beyond its own, is refused
    // with the reason, and nothing is imported.
    void importOverTheLimitsChangesNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("says");
        // The .xlsx row is refused for a part that inflates past the limit; the .xls row for a
        // file larger than its own limit. says is a fragment each reason must contain.
        QTest::newRow(".xlsx part") << "workbooks/authors.xlsx"
                                    << "解压后超过";
        QTest::newRow(".xls file") << "workbooks/authors.xls"
                                   << "大于";
    }

    void importOverTheLimitsChangesNothing()
    {
        QFETCH(QString, file);
        QFETCH(QString, says);
        // The limits are copied and lowered to 2000 bytes for this one click. They are set back
        // before any check, because a failing QCOMPARE returns at once and would otherwise leave
        // them low for the next tests.
        const exchange::ImportLimits saved = exchange::importLimits();
        exchange::importLimits().largestPart = 2000;
        exchange::importLimits().largestXlsFile = 2000;
        app->dialogs.answers << testData(file);
        named<QPushButton>(mainWindow(), QStringLiteral("Button1"))->click();
        exchange::importLimits() = saved;
        QCOMPARE(lastShown().kind, QStringLiteral("error"));
        QVERIFY2(lastShown().text.contains(says), qPrintable(lastShown().text));
        QCOMPARE(count(QStringLiteral("wldw")), 0);
    }

    // 导入 reads the file a block at a time: with blocks of three bytes, every character cut by a
    // border still comes in whole.
    void csvImportReadInBlocks()
    {
        // The file is encoded as GB18030, where 𠀀 takes four bytes and most of the other
        // characters take two. With three-byte blocks, many characters fall across a border. So
        // does the quoted field that spans a CRLF.
        const QString path = app->folder.file(QStringLiteral("blocks.csv"));
        QVERIFY(
            writeAll(path, exchange::encodeGb18030(QStringLiteral(
                               "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n人民文学出版社,鲁迅,𠀀,"
                               "\"两行\r\n文字\",100705,€,\r\n三联书店,钱锺书,1,2,3,4,\r\n"))));
        named<QRadioButton>(mainWindow(), QStringLiteral("RadioButton1"))->click();
        const exchange::ImportLimits saved = exchange::importLimits();
        // Reads of three bytes force the decoder to carry partial characters and an open quote
        // from one block to the next.
        exchange::importLimits().readBlock = 3;
        app->dialogs.answers << path;
        named<QPushButton>(mainWindow(), QStringLiteral("Button2"))->click();
        // The block size is set back right after the click, before the checks, for the same reason
        // as the import limits above.
        exchange::importLimits() = saved;
        QCOMPARE(app->dialogs.lastText(), QStringLiteral("导入CSV成功\n导入了 2 条记录。"));
        QCOMPARE(readRows(QStringLiteral("select %1 from wldw order by Id").arg(authorColumns)),
                 (QList<QStringList>{{"人民文学出版社", "鲁迅", "𠀀", "两行\r\n文字", "100705", "€"},
                                     {"三联书店", "钱锺书", "1", "2", "3", "4"}}));
    }

    // ---- imports in the background ----

    // An import runs on a worker thread: while it waits for the database, the window's timer
    // ticks and the progress window shows the bytes read (a busy indicator for an .xls, which
    // FreeXL reads whole); the rows come in once it goes on.
    void importLeavesTheWindowAnswering_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("byBytes");
        // rows is how many rows the file adds. byBytes tells whether progress counts bytes read;
        // for the .xls row it is false, so the window shows a busy indicator instead.
        QTest::newRow("导入, comma-separated") << "daoru"
                                               << "text/authors-quoted-trailing-empty-line.csv"
                                               << "wldw" << 2 << true;
        QTest::newRow("导入数据, .xlsx") << "daoexcl"
                                         << "workbooks/authors.xlsx"
                                         << "wldw" << 4 << true;
        QTest::newRow("导入分类, .xls") << "daofenlei"
                                        << "workbooks/categories.xls"
                                        << "hetongfenname" << 4 << false;
    }

    void importLeavesTheWindowAnswering()
    {
        QFETCH(QString, action);
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(int, rows);
        QFETCH(bool, byBytes);
        const int before = count(table);
        named<QRadioButton>(mainWindow(), QStringLiteral("RadioButton1"))->click();
        // The -1 and empty values show whether the callback ran; the later checks fail if it did
        // not.
        int storedWhileWaiting = -1;
        QString shownLabel;
        int shownMaximum = -1;
        // The callback runs on this thread while the worker is still held. count() goes through a
        // second connection, so it shows the table as it was before the import stored anything.
        ImportHeldBack held([&](QProgressDialog *dialog) {
            storedWhileWaiting = count(table);
            shownLabel = dialog->labelText();
            shownMaximum = dialog->maximum();
        });
        app->dialogs.answers << testData(file);
        mainWindow()->findChild<QAction *>(action)->trigger();
        // QTRY_VERIFY keeps the event loop running while it polls. This lets the timer tick, the
        // dialog show and the release happen.
        QTRY_VERIFY(held.released()); // (before: the import ran here and ended first)
        QVERIFY(held.ticks > 5);
        QCOMPARE(storedWhileWaiting, before);
        QVERIFY2(shownLabel.startsWith(QStringLiteral("正在导入")), qPrintable(shownLabel));
        // The label mentions 已完成 only when progress is counted in bytes. A maximum of 0 is
        // QProgressDialog's busy indicator, which the .xls row expects.
        QCOMPARE(shownLabel.contains(QStringLiteral("已完成")), byBytes);
        QCOMPARE(shownMaximum > 0, byBytes);
        QVERIFY2(app->dialogs.lastText().startsWith(QStringLiteral("导入CSV成功\n")) ||
                     app->dialogs.lastText().startsWith(QStringLiteral("数据导入成功!\n")),
                 qPrintable(app->dialogs.lastText()));
        QCOMPARE(count(table), before + rows);
        // Once the import ends, the progress window no longer exists as a child of the main
        // window.
        QVERIFY(!mainWindow()->findChild<QProgressDialog *>(QStringLiteral("jobProgress")));
    }

    // 取消 on the progress window stops the import; nothing of it is stored, and the message
    // says so.
    void cancelledImportStoresNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::newRow("导入, comma-separated") << "daoru"
                                               << "text/authors-quoted-trailing-empty-line.csv"
                                               << "wldw";
        QTest::newRow("导入数据, .xlsx") << "daoexcl"
                                         << "workbooks/authors.xlsx"
                                         << "wldw";
        QTest::newRow("导入分类, .xlsx") << "daofenlei"
                                         << "workbooks/authors.xlsx"
                                         << "hetongfenname";
    }

    void cancelledImportStoresNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, file);
        QFETCH(QString, table);
        const int before = count(table);
        named<QRadioButton>(mainWindow(), QStringLiteral("RadioButton1"))->click();
        // The cancel button is clicked while the worker is still held, so the import is stopped
        // before it can store a row. release() follows right after the callback.
        ImportHeldBack held([](QProgressDialog *dialog) {
            auto *cancel = dialog->findChild<QPushButton *>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("取消"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        app->dialogs.answers << testData(file);
        mainWindow()->findChild<QAction *>(action)->trigger();
        QTRY_VERIFY(held.released());
        // The result is a plain message box with no icon.
        QCOMPARE(lastShown().kind, QStringLiteral("box"));
        QCOMPARE(lastShown().icon, Dialogs::Icon::None);
        QCOMPARE(lastShown().text, QStringLiteral("已取消导入，这次导入的记录都没有保存。"));
        QCOMPARE(count(table), before);
        // The cancel leaves no transaction open on the program's connection, and the table keeps
        // its earlier count.
        QVERIFY(!programConnection().InTransaction());
    }

    // ---- backup and restore ----

    void backupThenRestoreBringsTheDataBack()
    {
        Tmain *m = mainWindow();
        const QString database = app->folder.file(QStringLiteral("Zendok.db"));
        const QString backup = app->folder.file(QStringLiteral("Zendok.bak"));
        const QString addBook = QStringLiteral("insert into htxx (FID, biaoti) values (1, ?)");
        // This is the sorted working-folder listing expected once Zendok.bak exists. Every later
        // check of workFiles compares against it or against a list built from it.
        QStringList withBackup = workFiles() << QStringLiteral("Zendok.bak");
        withBackup.sort();

        programConnection().ExecSQL(addBook, {"first"});
        action(m, "beifen")->trigger();
        QCOMPARE(app->dialogs.lastText(), QStringLiteral("备份文件文件为：Zendok.bak 已经生成！"));
        // The backup must be a byte-for-byte copy of the database file as it stands after the
        // insert.
        QCOMPARE(readAll(backup), readAll(database));

        // A second backup replaces the first, and leaves no temporary file behind.
        programConnection().ExecSQL(addBook, {"second"});
        action(m, "beifen")->trigger();
        QCOMPARE(app->dialogs.count(QStringLiteral("备份文件文件为：Zendok.bak 已经生成！")), 2);
        // saved holds the database with first and second. After the second backup, the backup
        // matches it exactly, and no extra file has appeared in the folder.
        const QByteArray saved = readAll(database);
        QCOMPARE(readAll(backup), saved);
        QCOMPARE(workFiles(), withBackup);

        // Between the backup and the restore, first is removed and lost is added. A good restore
        // must bring back first and drop lost.
        programConnection().ExecSQL(QStringLiteral("delete from htxx where biaoti = 'first'"));
        programConnection().ExecSQL(addBook, {"lost"});
        const QByteArray replaced = readAll(database);
        // Asked first, naming the backup and when it was made; 否 changes nothing.
        const QString question =
            QStringLiteral("恢复备份将用备份文件“Zendok.bak”（备份于 %1）替换当前的全部数据，"
                           "备份之后所做的修改将不再存在。\n确定要恢复吗？")
                .arg(QFileInfo(backup).lastModified().toString(QStringLiteral("yyyy/M/d HH:mm:ss")));
        // No answer is queued for this first question. The database bytes must stay as they were.
        action(m, "huifu")->trigger();
        QCOMPARE(app->dialogs.lastText(), question);
        QCOMPARE(lastShown().icon, Dialogs::Icon::Question);
        QCOMPARE(lastShown().buttons, Dialogs::Yes | Dialogs::No);
        QCOMPARE(readAll(database), replaced);
        // After removing that question, shown holds the two backup messages. The restore then adds
        // the question at index 2 and restoredMessage at index 3, four entries in all.
        app->dialogs.shown.removeLast();
        app->dialogs.answers << Dialogs::Yes;
        action(m, "huifu")->trigger();
        QCOMPARE(app->dialogs.shown.at(2).text, question);
        QCOMPARE(app->dialogs.lastText(), restoredMessage);
        QCOMPARE(app->dialogs.shown.size(), 4);
        QCOMPARE(readAll(database), saved);
        // What the restore replaced is kept beside it, for its owner only.
        const QString kept = app->folder.file(QStringLiteral("Zendok.db.before-restore"));
        QCOMPARE(readAll(kept), replaced);
        QVERIFY(ownerOnly(kept));
        // withKept is the backup listing plus the kept file, sorted like workFiles' name order.
        QStringList withKept = withBackup << QStringLiteral("Zendok.db.before-restore");
        withKept.sort();
        QCOMPARE(workFiles(), withKept);

        // Back at the login window, as the message says; logged in again, the program goes on with
        // the restored file.
        QVERIFY(loginWindow()->isVisible());
        QVERIFY(!m->isVisible());
        // After a new login and a refresh of category 1, the book list shows first and second,
        // while lost is gone. No further dialog is shown, so the count stays at 4.
        QVERIFY(app->login());
        QVERIFY(waitForTree());
        QVERIFY(selectCategory(1));
        action(m, "htshua")->trigger();
        QVERIFY(programConnection().Connected());
        QCOMPARE(bookTitles(bookListPage(m)->bookList()), QStringLiteral("first,second"));
        QCOMPARE(app->dialogs.shown.size(), 4);

        // The next restore keeps the database it replaces in place of the older one.
        programConnection().ExecSQL(addBook, {"third"});
        // replacedAgain holds the database with third. After the second restore, the kept file
        // holds it instead of the earlier copy, and the file listing is unchanged: one kept file,
        // never two.
        const QByteArray replacedAgain = readAll(database);
        app->dialogs.answers << Dialogs::Yes;
        action(m, "huifu")->trigger();
        QCOMPARE(app->dialogs.lastText(), restoredMessage);
        QCOMPARE(readAll(database), saved);
        QCOMPARE(readAll(kept), replacedAgain);
        QVERIFY(ownerOnly(kept));
        QCOMPARE(workFiles(), withKept);
    }

    // Right after a restore the tree, the list of the page on screen and the attachment strip show
    // the restored database, without a page switch or a click.
    void restoreShowsTheRestoredDatabaseAtOnce_data()
    {
        QTest::addColumn<bool>("onAuthorPage"); // otherwise the book list
        QTest::newRow("图书列表") << false;
        QTest::newRow("作者资料") << true;
    }

    void restoreShowsTheRestoredDatabaseAtOnce()
    {
        QFETCH(bool, onAuthorPage);
        Tmain *m = mainWindow();
        FDConnection &db = programConnection();
        // Each book goes into category 1. lastInsertRowId returns its key so attachments can refer
        // to it.
        auto addBook = [&db](const QString &title) {
            db.ExecSQL(QStringLiteral("insert into htxx (FID, biaoti) values (1, ?)"), {title});
            return db.lastInsertRowId();
        };
        auto attach = [&db](qint64 book, const QString &name) {
            db.ExecSQL(
                QStringLiteral(
                    "insert into htfujian (htxxID, filename, leixing, fujian) values (?, ?, 'txt', 'x')"),
                {book, name});
        };
        auto addAuthor = [&db](const QString &name) {
            db.ExecSQL(QStringLiteral("insert into wldw (mingchen) values (?)"), {name});
        };
        // One book, one attachment and one author exist before the backup. Afterwards a second
        // book, a second attachment on the same book and a second author are added, along with a
        // category made through the edit field and add button.
        const qint64 book = addBook(QStringLiteral("备份前的书"));
        attach(book, QStringLiteral("备份前.txt"));
        addAuthor(QStringLiteral("备份前的作者"));
        action(m, "beifen")->trigger();

        addBook(QStringLiteral("备份后的书"));
        attach(book, QStringLiteral("备份后.txt"));
        addAuthor(QStringLiteral("备份后的作者"));
        named<QLineEdit>(m, QStringLiteral("edtCaption"))->clear();
        QTest::keyClicks(named<QLineEdit>(m, QStringLiteral("edtCaption")), QStringLiteral("AfterBackup"));
        QTest::mouseClick(named<QPushButton>(m, QStringLiteral("btnAdd")), Qt::LeftButton);
        // This searches the whole category tree from the root for an exact caption AfterBackup.
        // One match means the category exists; none means it is gone.
        const auto newCategory = [m] {
            return categoryTree(m)->model()->match(categoryTree(m)->indexOf(0), Qt::DisplayRole,
                                                   QStringLiteral("AfterBackup"), -1,
                                                   Qt::MatchExactly | Qt::MatchRecursive);
        };
        QVERIFY(waitForTree());
        QCOMPARE(newCategory().size(), 1);
        QVERIFY(selectCategory(1));
        action(m, "htshua")->trigger();
        // Column 3 of the book grid holds titles and column 1 of the author grid holds names.
        // Before the restore, both show the data added before and after the backup.
        QCOMPARE(gridColumn(bookListPage(m)->bookGrid, 3), (QStringList{"备份前的书", "备份后的书"}));
        clickRow(bookListPage(m)->bookGrid, 0);
        QCOMPARE(stripCaptions(), (QStringList{"备份前.txt", "备份后.txt"}));
        if (onAuthorPage) {
            QVERIFY(showPage(tabSheet(m, 2)));
            QCOMPARE(gridColumn(authorPage(m)->authorGrid, 1), (QStringList{"备份前的作者", "备份后的作者"}));
        }

        if (onAuthorPage) { // an author loaded into the editor: its key belongs to the replaced file
            clickRow(authorPage(m)->authorGrid, 1);
            action(m, "wldwedit")->trigger();
            QVERIFY(authorPage(m)->wldwe);
        }

        app->dialogs.answers << Dialogs::Yes;
        action(m, "huifu")->trigger();
        // Only an error dialog counts as a failed restore; its text is printed if it appears.
        QVERIFY2(lastShown().kind != u"error", qPrintable(lastShown().text));
        // Back at the login window, as the message says: no account, right, loaded row or current
        // book of the replaced file goes on.
        QVERIFY(loginWindow()->isVisible());
        QVERIFY(!m->isVisible());
        // The restore clears the session: no rights, account 0, no loaded author or user being
        // edited, no current book, an empty attachment strip and an empty login password field.
        QVERIFY(!programSession().hasRight("huifu"));
        QCOMPARE(programSession().account(), 0);
        QVERIFY(!authorPage(m)->wldwe && !programSession().editingExisting && !accountPage(m)->yonghue);
        QCOMPARE(programSession().currentBook, 0);
        QVERIFY(stripCaptions().isEmpty());
        QVERIFY(loginWindow()->Edit2->text().isEmpty());

        // After logging in again, the page that was on screen shows only the data from before the
        // backup, without a page switch. The category added after the backup is gone, while an
        // older one is still present.
        QVERIFY(app->login());
        if (onAuthorPage) {
            QCOMPARE(gridColumn(authorPage(m)->authorGrid, 1), QStringList{"备份前的作者"});
        } else {
            QCOMPARE(gridColumn(bookListPage(m)->bookGrid, 3), QStringList{"备份前的书"});
            clickRow(bookListPage(m)->bookGrid, 0);
            QCOMPARE(stripCaptions(), QStringList{"备份前.txt"});
        }
        QVERIFY(waitForTree());
        QVERIFY(newCategory().isEmpty());
        QVERIFY(categoryTree(m)->indexOf(9).isValid());
    }

    // The checked copy that a restore killed before it was moved into place leaves behind goes at
    // the next restore, also when that one is refused.
    void leftoverOfAKilledRestoreIsRemoved()
    {
        // The leftover is a plain copy of the live database under the name a restore uses before
        // it moves its copy into place.
        const QString leftover = app->folder.file(QStringLiteral("Zendok.db.restore"));
        QVERIFY(QFile::copy(app->folder.file(QStringLiteral("Zendok.db")), leftover));
        // With no Zendok.bak in the folder, the restore is refused with an error, and the leftover
        // must still be deleted.
        action(mainWindow(), "huifu")->trigger(); // there is no backup
        QCOMPARE(lastShown().kind, QStringLiteral("error"));
        QVERIFY(!QFile::exists(leftover));
    }

    // The authors an import adds appear in the author list on screen at once.
    void importShowsTheNewAuthorsAtOnce_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("导入, comma-separated") << "csv";
        QTest::newRow("导入, XML") << "xml";
        QTest::newRow("导入数据, Excel") << "xlsx";
    }

    void importShowsTheNewAuthorsAtOnce()
    {
        QFETCH(QString, format);
        Tmain *m = mainWindow();
        const QString insert = QStringLiteral("insert into wldw (mingchen, fuzheren) values (?, ?)");
        programConnection().ExecSQL(insert, {"人民文学出版社", "鲁迅"});
        programConnection().ExecSQL(insert, {"三联书店", "钱锺书"});
        // The .xlsx row imports the test workbook of four authors. The other rows first export the
        // two authors already stored and import that file.
        QString file = testData(QStringLiteral("workbooks/authors.xlsx"));
        if (format != u"xlsx") { // the file to import: the two authors exported
            (format == u"csv" ? named<QRadioButton>(m, QStringLiteral("RadioButton1"))
                              : named<QRadioButton>(m, QStringLiteral("RadioButton2")))
                ->click();
            file = app->folder.file(format == u"csv" ? QStringLiteral("authors.csv")
                                                     : QStringLiteral("authors.XML"));
            app->dialogs.answers << file;
            named<QPushButton>(m, QStringLiteral("BitBtn2"))->click();
            QCOMPARE(app->dialogs.lastText(), QStringLiteral("导出文件成功"));
        }
        QVERIFY(showPage(tabSheet(m, 2)));
        QCOMPARE(gridColumn(authorPage(m)->authorGrid, 1), (QStringList{"人民文学出版社", "三联书店"}));

        app->dialogs.answers << file;
        if (format == u"xlsx")
            action(m, "daoexcl")->trigger();
        else
            named<QPushButton>(m, QStringLiteral("Button2"))->click();
        // No answer is queued for the duplicate question. The stored counts show the duplicates
        // are added anyway: 2 + 2 = 4 for CSV and XML, and 2 + 4 = 6 for the workbook.
        QVERIFY2(lastShown().kind != u"error", qPrintable(lastShown().text));
        const QStringList stored = firstColumn(QStringLiteral("select mingchen from wldw order by Id"));
        QCOMPARE(stored.size(), format == u"xlsx" ? 6 : 4);
        // The author grid must already show every stored name in key order, without a page switch.
        QCOMPARE(gridColumn(authorPage(m)->authorGrid, 1), stored);
    }

    void unusableBackupIsRefused_data()
    {
        QTest::addColumn<BadBackup>("backup");
        QTest::addColumn<QString>("reason");
        // reason is a fragment the error must contain for each kind of unusable backup.
        QTest::newRow("missing") << BadBackup::Missing << "没有找到备份文件";
        QTest::newRow("not a database") << BadBackup::Text << "无法用本程序的密钥打开";
        QTest::newRow("truncated") << BadBackup::Truncated << "文件已损坏";
        QTest::newRow("another key, its password not given")
            << BadBackup::OtherKey << "没有输入备份时的数据库密码";
        QTest::newRow("another program's tables") << BadBackup::ForeignTables << "不是本程序的数据库";
    }

    void unusableBackupIsRefused()
    {
        QFETCH(BadBackup, backup);
        QFETCH(QString, reason);
        const QString database = app->folder.file(QStringLiteral("Zendok.db"));
        const QString backupFile = app->folder.file(QStringLiteral("Zendok.bak"));
        // Missing leaves no backup file at all. Text writes a short non-database file. Truncated
        // makes a real backup of more than four 4096-byte pages and keeps its first half. OtherKey
        // holds our tables under another key, and ForeignTables holds other tables under our key.
        switch (backup) {
        case BadBackup::Missing:
            break;
        case BadBackup::Text:
            QVERIFY(writeAll(backupFile, "not a database, only some text\r\n"));
            break;
        case BadBackup::Truncated: {
            action(mainWindow(), "beifen")->trigger();
            const QByteArray whole = readAll(backupFile);
            QVERIFY(whole.size() > 4 * 4096);
            QVERIFY(writeAll(backupFile, whole.left(whole.size() / 2)));
            break;
        }
        case BadBackup::OtherKey:
            makeForeignDatabase(QStringLiteral("Zendok.bak"), QStringLiteral("another key"), true);
            break;
        case BadBackup::ForeignTables:
            makeForeignDatabase(QStringLiteral("Zendok.bak"), Settings::databaseKey(), false);
            break;
        }
        // The row is added after the backup is prepared, so it is not in any backup and must
        // survive a refused restore.
        programConnection().ExecSQL(QStringLiteral("insert into htxx (FID, biaoti) values (1, 'kept')"));
        const QByteArray databaseBefore = readAll(database);
        const QByteArray backupBefore = readAll(backupFile);
        const QStringList filesBefore = workFiles();
        app->dialogs.shown.clear();

        // The password of the backup is asked for (after the copy, which runs with the events going
        // on); the window is cancelled as soon as it shows.
        QTimer answer;
        // For OtherKey, the restore asks for the backup's password in a modal window named dbask.
        // The timer looks for it every 10 ms, clicks dbaskcancel once, and stops.
        if (backup == BadBackup::OtherKey) {
            QObject::connect(&answer, &QTimer::timeout, [&answer] {
                if (QWidget *prompt = QApplication::activeModalWidget();
                    prompt && prompt->objectName() == u"dbask") {
                    answer.stop();
                    QTest::mouseClick(prompt->findChild<QPushButton *>(QStringLiteral("dbaskcancel")),
                                      Qt::LeftButton);
                }
            });
            answer.start(10);
        }
        app->dialogs.answers << Dialogs::Yes;
        action(mainWindow(), "huifu")->trigger();
        // The question (none without a backup), then why nothing changed.
        QCOMPARE(app->dialogs.shown.size(), backup == BadBackup::Missing ? 1 : 2);
        QCOMPARE(lastShown().kind, QStringLiteral("error"));
        QVERIFY2(lastShown().text.contains(reason), qPrintable(lastShown().text));
        QVERIFY(lastShown().text.contains(QStringLiteral("数据库没有改变")));
        // After a refused restore, the connection is still open, both files are unchanged byte for
        // byte, no file is added or left behind, and the kept row is still there.
        QVERIFY(programConnection().Connected());
        QCOMPARE(readAll(database), databaseBefore);
        QCOMPARE(readAll(backupFile), backupBefore);
        QCOMPARE(workFiles(), filesBefore);
        QCOMPARE(firstColumn(QStringLiteral("select biaoti from htxx")), QStringList{QStringLiteral("kept")});
    }

#ifdef Q_OS_UNIX
    // A file size limit makes writes fail part-way, as a full disk does.
    void failedWriteKeepsThePreviousFile_data()
    {
        QTest::addColumn<QString>("action");
        // format is the object name of the export's radio button. For a backup it is empty, and no
        // file dialog is asked.
        QTest::addColumn<QString>("format"); // the export's radio button; none for the backup
        QTest::addColumn<QString>("file");
        QTest::newRow("backup") << "beifen"
                                << ""
                                << "Zendok.bak";
        QTest::newRow("comma-separated export") << "daochu"
                                                << "RadioButton1"
                                                << "authors.csv";
        QTest::newRow("XML export") << "daochu"
                                    << "RadioButton2"
                                    << "authors.XML";
    }

    void failedWriteKeepsThePreviousFile()
    {
        QFETCH(QString, action);
        QFETCH(QString, format);
        QFETCH(QString, file);
        Tmain *m = mainWindow();
        const QString path = app->folder.file(file);
        if (!format.isEmpty())
            m->findChild<QRadioButton *>(format)->click();
        // A path is queued only for exports, because the backup writes Zendok.bak without asking
        // for a file.
        auto run = [&] {
            if (!format.isEmpty())
                app->dialogs.answers << path;
            m->findChild<QAction *>(action)->trigger();
        };
        // Authors are added for every i from first up to but not including last, so (0, 5) adds
        // five and (5, 30) adds twenty-five more.
        auto addAuthors = [](int first, int last) {
            for (int i = first; i < last; ++i)
                programConnection().ExecSQL(
                    QStringLiteral("insert into wldw (%1) values (?,?,?,?,?,?)").arg(authorColumns),
                    {QStringLiteral("出版社%1").arg(i), QStringLiteral("作者%1").arg(i), "13800138000",
                     "北京市", "100705", ""});
        };
        // The first run has no limit, so it writes a complete file; previous keeps its bytes.
        addAuthors(0, 5);
        run();
        QCOMPARE(lastShown().kind, QStringLiteral("box"));
        const QByteArray previous = readAll(path);
        QVERIFY(!previous.isEmpty());
        addAuthors(5, 30); // larger than the limit, smaller than Qt's 16 KiB write buffer
        const QStringList filesBefore = workFiles();
        app->dialogs.shown.clear();

        // The limit is 1024 bytes. SIGXFSZ is ignored, so a write past the limit fails with an
        // error instead of ending the process. The limit and handler are set back right after the
        // run, before any check could return early.
        const qint64 limitBytes = 1024;
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit saved = limit;
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        limit.rlim_cur = limitBytes;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        run();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        // The backup shows only the error, while an export shows its save dialog before it.
        QCOMPARE(app->dialogs.shown.size(), format.isEmpty() ? 1 : 2);
        QCOMPARE(lastShown().kind, QStringLiteral("error"));
        QVERIFY2(lastShown().text.contains(QStringLiteral("无法写入文件")), qPrintable(lastShown().text));
        // The failed write leaves the earlier file byte-for-byte, and no partial or temporary file
        // is left in the folder.
        QCOMPARE(readAll(path), previous);
        QCOMPARE(workFiles(), filesBefore);
        // What the limit refused: a complete file would have been larger.
        run();
        QCOMPARE(lastShown().kind, QStringLiteral("box"));
        QVERIFY(QFileInfo(path).size() > limitBytes);
        QVERIFY(QFileInfo(path).size() < 16384 || file == QStringLiteral("Zendok.bak"));
    }
#endif
};

// QTEST_MAIN creates the QApplication and runs every private slot of the test object, calling init
// before each test and cleanup after it.
QTEST_MAIN(TestExchangeCommands)
#include "tst_exchangecommands.moc"
