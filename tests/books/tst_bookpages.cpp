#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "books/ResultCounter.h"
#include "platform/DBGridEh.h"
#include "support/TestSupport.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {
FDConnection &db() { return programSession().connection(); }
int count(const QString &sql) { return db().ExecSQLScalar(sql).toInt(); }

QStringList titles(DBGridEh *grid)
{
    QStringList t;
    for (int c = 0; c < grid->columnCount(); ++c)
        t.append(grid->columnTitle(c));
    return t;
}
QList<int> widths(DBGridEh *grid, int columns)
{
    QList<int> w;
    for (int c = 0; c < columns; ++c)
        w.append(grid->isColumnHidden(c) ? 0 : grid->columnWidth(c));
    return w;
}

// Text as the user types it: Latin letters key by key, Chinese characters as an input method commits them.
void type(QLineEdit *edit, const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
}
} // namespace

class TestBookPages : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    Tmain *m = nullptr;

    void fillEditor(const QString &number, const QString &title, const QString &value = "12.5")
    {
        bookPage(m)->numberEdit->setText(number);
        bookPage(m)->titleEdit->setText(title);
        bookPage(m)->publisherEdit->setText("人民文学出版社");
        bookPage(m)->authorEdit->setText("钱锺书");
        bookPage(m)->placeEdit->setText("书架 A");
        bookPage(m)->valueEdit->setText(value);
        bookPage(m)->summaryEdit->setPlainText("摘要 'quoted'");
        bookPage(m)->collectedDate->setDate(QDate(2020, 1, 31));
        bookPage(m)->releaseDate->setDate(QDate(1947, 5, 1));
    }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
        m = mainWindow();
        QVERIFY(waitForTree());
        db().ExecSQL("insert into htxx(FID, hetongID, biaoti, qddate, jsdate, userid, jine, beizhu) values"
                     " (1, 'B1', '围城', '2015/3/3', '1947/1/1', 1, 10, 'it''s'),"
                     " (2, 'B2', '边城', '2015/3/3', '1934/1/1', 1, 2.5, NULL),"
                     " (1, 'B3', '家', '2015/3/3', '1933/1/1', 1, 100, NULL)");
        db().ExecSQL("insert into htfujian(htxxID, filename) values (1, 'a.jpg'), (2, 'b.txt')");
        app->dialogs.shown.clear();
    }
    void cleanup() { app.reset(); }

    void categoryListLayout()
    {
        QVERIFY(selectCategory(1)); // runs htshua
        DBGridEh *g = bookListPage(m)->bookGrid;
        QAbstractItemModelTester tester(g->model());
        QCOMPARE(g->model()->rowCount(), 2);
        QCOMPARE(titles(g).mid(1), (QStringList{"图书类目", "图书编号", "书名", "收藏日期", "出版日期",
                                                "业务员", "图书金额", "出版社", "作者", "图书原件存放位置"}));
        // No title under the sort arrow (图书金额), no cell cut; on a screen with room, every column
        // inside the grid; the widths the program sets are kept where they are wide enough.
        QVERIFY(widths(g, 10).at(0) == 0);
        QCOMPARE(cutGridColumns(g, false), QString());
        m->resize(1600, 1000);
        QTRY_COMPARE(cutGridColumns(g, true), QString());
        for (const int c : {3, 8})
            QVERIFY(g->columnWidth(c) >= 90);
        QVERIFY(g->columnWidth(4) >= g->dateColumnWidth());
        QCOMPARE(g->footerText(2), QStringLiteral("合计："));
        QCOMPARE(g->footerText(7), QStringLiteral("110"));
        QCOMPARE(g->footerText(3), QString());

        pageControl(m)->setCurrentWidget(tabSheet(m, 4)); // ht2shua: the same list
        QTRY_COMPARE(cutGridColumns(bookPage(m)->bookGrid, true), QString());
        QCOMPARE(bookPage(m)->bookGrid->footerText(7), QStringLiteral("110"));

        categoryTree(m)->setCurrentIndex(QModelIndex()); // nothing selected: every book
        action(m, "htshua")->trigger();
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 3);
        QCOMPARE(bookListPage(m)->bookGrid->footerText(7), QStringLiteral("112.5"));
    }

    // Deleting a category keeps its books; the root's list is where they are still found.
    void booksOfADeletedCategoryListUnderTheRoot()
    {
        QVERIFY(selectCategory(2));
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 1);
        app->dialogs.answers = {Dialogs::Yes};
        action(m, "acDelete")->trigger();
        // The question says how many books the category holds and where they are listed afterwards.
        QCOMPARE(
            app->dialogs.texts(),
            QStringList{"你确认要删除\"经典文学\"吗?\n"
                        "该分类中有 1 本图书。图书不会被删除，删除分类后它们列在“图书分类”（根分类）之下。"});
        QCOMPARE(count("select count(*) from htxx where FID=2"), 1);
        QVERIFY(selectCategory(0));
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 1);
        QCOMPARE(bookListPage(m)->bookList().Fields(2).AsString(), QStringLiteral("B2"));
    }

    void searchLayoutAndQuote()
    {
        bookListPage(m)->searchEdit->setText("'");
        bookListPage(m)->searchButton->click();
        DBGridEh *g = bookListPage(m)->bookGrid;
        // The list's fields under the list's titles: no 类型 of a field the editor never sets.
        QCOMPARE(g->columnCount(), 11);
        QCOMPARE(titles(g).mid(1), (QStringList{"图书类目", "图书编号", "书名", "收藏日期", "出版日期",
                                                "业务员", "图书金额", "出版社", "作者", "图书原件存放位置"}));
        QVERIFY(widths(g, 10).at(0) == 0);
        QCOMPARE(cutGridColumns(g, false), QString());
        QCOMPARE(g->model()->index(0, 8).data().toString(), QString()); // the publisher's column
        QCOMPARE(g->model()->rowCount(), 1);
        QCOMPARE(g->footerText(7), QStringLiteral("10")); // the found books only
        QVERIFY(app->dialogs.shown.isEmpty());
    }

    // Typing searches once the keys pause, by the statement of 模糊查找, and the status bar counts the
    // books found; each edit starts the pause again, so several keys make one search.
    void searchAsYouType()
    {
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        QSignalSpy searches(action(m, "htcha"), &QAction::triggered);
        bookListPage(m)->searchEdit->setFocus();
        type(bookListPage(m)->searchEdit, QStringLiteral("城"));
        QCOMPARE(searches.count(), 0);
        QTRY_COMPARE(searches.count(), 1);
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 2);
        QTRY_COMPARE(named<QLabel>(m, QStringLiteral("searchCount"))->text(),
                     QStringLiteral("找到 2 本图书"));
        const QString typed = bookListPage(m)->bookList().SQL.Text();
        const QVariantList values = bookListPage(m)->bookList().Params;
        bookListPage(m)->searchButton->click(); // 模糊查找 by its button
        QCOMPARE(bookListPage(m)->bookList().SQL.Text(), typed);
        QCOMPARE(bookListPage(m)->bookList().Params, values);

        QTest::keyClick(bookListPage(m)->searchEdit, Qt::Key_Backspace);
        type(bookListPage(m)->searchEdit, QStringLiteral("家"));
        QTRY_COMPARE(searches.count(), 3);
        QTest::qWait(2 * bookListPage(m)->searchTimer->interval());
        QCOMPARE(searches.count(), 3);
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 1);
        QTRY_COMPARE(named<QLabel>(m, QStringLiteral("searchCount"))->text(),
                     QStringLiteral("找到 1 本图书"));

        // A list that is no search has no count, also when it comes before the count.
        bookListPage(m)->searchButton->click();
        action(m, "htshua")->trigger();
        QTest::qWait(20); // the count's turn has come and gone
        QVERIFY(named<QLabel>(m, QStringLiteral("searchCount"))->text().isEmpty());
        QTest::keySequence(m->windowHandle(), QKeySequence(Qt::Key_F5));
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 3);
        QVERIFY(named<QLabel>(m, QStringLiteral("searchCount"))->text().isEmpty());
    }

    // A large result is counted in slices of books, between other events: the count is the whole
    // result's, a key far from the others included, and a list loaded meanwhile gets none.
    void largeResultsAreCountedInSlices()
    {
        db().ExecSQL(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50000) "
            "insert into htxx(FID, hetongID, biaoti, beizhu, jine) "
            "select 1, 'N' || i, case when i % 3 = 0 then '江湖' || i else '书' || i end, NULL, 1 from n");
        db().ExecSQL(
            "insert into htxx(Id, FID, hetongID, biaoti, jine) values(9000000000000, 1, 'far', '远江湖', 1)");
        const int expected =
            count("select count(*) from htxx where biaoti like '%江湖%' or beizhu like '%江湖%'");
        QVERIFY(count("select count(*) from htxx") > 2 * ResultCounter::SliceBooks); // several slices
        bookListPage(m)->searchEdit->setText(QStringLiteral("江湖"));
        bookListPage(m)->searchButton->click();
        QVERIFY(named<QLabel>(m, QStringLiteral("searchCount"))
                    ->text()
                    .isEmpty()); // not counted before the list is on screen
        QTRY_COMPARE(named<QLabel>(m, QStringLiteral("searchCount"))->text(),
                     QStringLiteral("找到 %1 本图书").arg(expected));

        bookListPage(m)->searchButton->click();
        action(m, "htshua")->trigger(); // another list before the count has run
        QTest::qWait(50);
        QVERIFY(named<QLabel>(m, QStringLiteral("searchCount"))->text().isEmpty());
    }

    // Enter in the search box runs 模糊查找 at once, and the pause of the typing then runs none.
    void enterInTheSearchBoxSearches()
    {
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        QSignalSpy searches(action(m, "htcha"), &QAction::triggered);
        bookListPage(m)->searchEdit->setFocus();
        QTest::keyClicks(bookListPage(m)->searchEdit, QStringLiteral("it's"));
        QTest::keyClick(bookListPage(m)->searchEdit, Qt::Key_Return);
        QCOMPARE(searches.count(), 1);
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 1); // the summary of 围城
        QTRY_COMPARE(named<QLabel>(m, QStringLiteral("searchCount"))->text(),
                     QStringLiteral("找到 1 本图书"));
        QTest::qWait(2 * bookListPage(m)->searchTimer->interval());
        QCOMPARE(searches.count(), 1);
        QVERIFY(app->dialogs.shown.isEmpty());
    }

    void bothGridsShareTheCurrentRow()
    {
        action(m, "htshua")->trigger();
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        bookListPage(m)->bookGrid->setCurrentRow(2);
        QCOMPARE(bookPage(m)->bookGrid->currentRow(), 2);
        QCOMPARE(bookListPage(m)->bookList().Fields(2).AsString(), QStringLiteral("B3"));
    }

    void savingANewBook()
    {
        QVERIFY(selectCategory(2));
        action(m, "hetongadd")->trigger();
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 4));
        // A new book is dated today until the user picks another day.
        QCOMPARE(bookPage(m)->collectedDate->date(), QDate::currentDate());
        QCOMPARE(bookPage(m)->releaseDate->date(), QDate::currentDate());
        fillEditor("N-1", "新书");
        bookPage(m)->saveButton->click();
        QCOMPARE(app->dialogs.texts(), QStringList{"请输入附件"});
        QCOMPARE(programSession().currentBook, 4);
        QVERIFY(!programSession().editingExisting);
        QVERIFY(bookPage(m)->numberEdit->text().isEmpty());
        QCOMPARE(bookPage(m)->titleEdit->text(),
                 QStringLiteral("新书")); // the rest stays for the next book
        const QString today = QDate::currentDate().toString("yyyy/M/d");
        QCOMPARE(db().ExecSQLScalar(
                         "select FID||'|'||hetongID||'|'||qddate||'|'||jsdate||'|'||date||'|'||userid||'|'||"
                         "jine||'|'||jiafang||'|'||yifang||'|'||weizhi||'|'||beizhu from htxx where Id=4")
                     .toString(),
                 "2|N-1|2020/1/31|1947/5/1|" + today + "|1|12.5|人民文学出版社|钱锺书|书架 A|摘要 'quoted'");
        QCOMPARE(bookPage(m)->bookGrid->model()->rowCount(), 2); // the refreshed list of category 2
    }

    // The checks run in order, move the focus and show nothing.
    void saveChecks_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no category") << false << ""
                                     << ""
                                     << "TreeView1";
        QTest::newRow("no title") << true << ""
                                  << ""
                                  << "RzEdit1";
        QTest::newRow("no number") << true << "T"
                                   << ""
                                   << "RzEdit5";
    }
    void saveChecks()
    {
        QFETCH(bool, selected);
        QFETCH(QString, title);
        QFETCH(QString, number);
        QFETCH(QString, focus);
        action(m, "hetongadd")->trigger();
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        if (selected)
            QVERIFY(selectCategory(0));
        else
            categoryTree(m)->setCurrentIndex(QModelIndex());
        bookPage(m)->titleEdit->setText(title);
        bookPage(m)->numberEdit->setText(number);
        bookPage(m)->saveButton->click();
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QVERIFY(app->dialogs.shown.isEmpty());
        QCOMPARE(count("select count(*) from htxx"), 3);
    }

    void badValueStoresNothing()
    {
        QVERIFY(selectCategory(0));
        fillEditor("N-2", "坏金额", "-");
        bookPage(m)->saveButton->click();
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(app->dialogs.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(count("select count(*) from htxx"), 3);
        QCOMPARE(bookPage(m)->numberEdit->text(), QStringLiteral("N-2"));
    }

    void editLoadsAndSavesTheRow()
    {
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        bookPage(m)->bookGrid->setCurrentRow(1); // B2
        const QRect cell = bookPage(m)->bookGrid->visualRect(bookPage(m)->bookGrid->model()->index(1, 2));
        QTest::mouseClick(bookPage(m)->bookGrid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(bookPage(m)->bookGrid->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(programSession().editingExisting);
        QCOMPARE(programSession().currentBook, 2);
        QCOMPARE(bookPage(m)->numberEdit->text(), QStringLiteral("B2"));
        QCOMPARE(bookPage(m)->titleEdit->text(), QStringLiteral("边城"));
        QCOMPARE(bookPage(m)->valueEdit->text(), QStringLiteral("2.5"));
        QCOMPARE(bookPage(m)->releaseDate->date(), QDate(1934, 1, 1));

        QVERIFY(selectCategory(7)); // another category chosen meanwhile: the book stays in its own
        bookPage(m)->titleEdit->setText("边城（修订）");
        bookPage(m)->saveButton->click();
        QVERIFY(!programSession().editingExisting);
        QCOMPARE(count("select count(*) from htxx"), 3);
        QCOMPARE(db().ExecSQLScalar("select FID||biaoti||hetongID from htxx where Id=2").toString(),
                 QStringLiteral("2边城（修订）B2"));
        QCOMPARE(bookPage(m)->numberEdit->text(), QStringLiteral("B2")); // an update keeps the number
    }

    // The editor says whether the next 保存 changes a loaded book or adds a new one. 新增图书 after
    // 修改 starts a new book with empty fields: the loaded book is not overwritten. After an update
    // the editor is new again, so a second 保存 stores a copy.
    void editorStateSaysWhatTheNextSaveDoes()
    {
        QLabel *state = bookPage(m)->bookEditorState;
        QVERIFY(state);
        QCOMPARE(state->text(), QStringLiteral("新建"));
        QVERIFY(selectCategory(1));
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        const QRect cell = bookPage(m)->bookGrid->visualRect(bookPage(m)->bookGrid->model()->index(0, 2));
        QTest::mouseClick(bookPage(m)->bookGrid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(bookPage(m)->bookGrid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(state->text(), QStringLiteral("正在修改：B1 围城"));
        QCOMPARE(state->toolTip(), state->text());

        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        QTest::keySequence(m->windowHandle(), QKeySequence::New); // 新增图书
        QCOMPARE(state->text(), QStringLiteral("新建"));
        QCOMPARE(bookPage(m)->titleEdit->text(), QString());
        QCOMPARE(bookPage(m)->numberEdit->text(), QString());
        QCOMPARE(bookPage(m)->valueEdit->text(), QStringLiteral("0"));
        QCOMPARE(bookPage(m)->collectedDate->date(), QDate::currentDate());
        QCOMPARE(QApplication::focusWidget(), bookPage(m)->numberEdit);
        type(bookPage(m)->numberEdit, QStringLiteral("B9"));
        bookPage(m)->titleEdit->setFocus();
        type(bookPage(m)->titleEdit, QStringLiteral("新书"));
        QTest::keySequence(m->windowHandle(), QKeySequence::Save); // 保存
        QCOMPARE(count("select count(*) from htxx"), 4);
        QCOMPARE(db().ExecSQLScalar("select hetongID||biaoti from htxx where Id=1").toString(),
                 QStringLiteral("B1围城"));
        QCOMPARE(db().ExecSQLScalar("select hetongID||biaoti||FID from htxx where Id=4").toString(),
                 QStringLiteral("B9新书1"));
        QCOMPARE(state->text(), QStringLiteral("新建"));

        // 新增图书 on a new book keeps what was typed.
        bookPage(m)->numberEdit->setText("B10");
        action(m, "hetongadd")->trigger();
        QCOMPARE(bookPage(m)->numberEdit->text(), QStringLiteral("B10"));
        QCOMPARE(bookPage(m)->titleEdit->text(), QStringLiteral("新书"));

        // After an update the editor is new again: a second 保存 stores a copy.
        action(m, "ht2shua")->trigger();
        bookPage(m)->bookGrid->setCurrentRow(0);
        action(m, "hetongedit")->trigger();
        QCOMPARE(state->text(), QStringLiteral("正在修改：B1 围城"));
        QTest::keySequence(m->windowHandle(), QKeySequence::Save);
        QCOMPARE(count("select count(*) from htxx"), 4);
        QCOMPARE(state->text(), QStringLiteral("新建"));
        app->dialogs.answers = {Dialogs::Yes}; // the number is taken: saved all the same
        QTest::keySequence(m->windowHandle(), QKeySequence::Save);
        QCOMPARE(count("select count(*) from htxx where hetongID = 'B1'"), 2); // a copy, as before
        QCOMPARE(state->text(), QStringLiteral("新建"));

        // A title too long for the label ends in "…" on screen; the tooltip has it whole.
        const QString title = QString(40, QChar(u'书'));
        db().ExecSQL("update htxx set biaoti = ? where hetongID = 'B3'", {title});
        action(m, "ht2shua")->trigger();
        bookPage(m)->bookGrid->setCurrentRow(1);
        action(m, "hetongedit")->trigger();
        QCOMPARE(state->toolTip(), QStringLiteral("正在修改：B3 ") + title);
        QVERIFY(state->text().endsWith(u'…'));
        QVERIFY(state->sizeHint().width() <= state->width());
    }

    // The editor's parts, the state label among them, stand side by side without overlapping.
    void bookEditorLayout()
    {
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        QWidget *editor = tabSheet(m, 4)->findChild<QWidget *>(QStringLiteral("bookEditor"));
        QVERIFY(editor);
        QCOMPARE(bookPage(m)->bookEditorState->parentWidget(), editor);
        const QList<QWidget *> parts = editor->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (int i = 0; i < parts.size(); ++i) {
            QVERIFY(editor->rect().contains(parts[i]->geometry()));
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!parts[i]->geometry().intersects(parts[j]->geometry()),
                         qPrintable(parts[i]->objectName() + " / " + parts[j]->objectName()));
        }
    }

    void editFromAnotherPageLoadsTheFirstRow()
    {
        action(m, "htshua")->trigger();
        bookListPage(m)->bookGrid->setCurrentRow(2);
        action(m, "hetongedit")->trigger(); // the page switch reloads the list onto its first row
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 4));
        QCOMPARE(programSession().currentBook, 1);
        QCOMPARE(bookPage(m)->numberEdit->text(), QStringLiteral("B1"));
    }

    void unreadableDateLeavesEditorAsItWas()
    {
        db().ExecSQL("update htxx set jsdate='sometime' where Id=1");
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        bookPage(m)->numberEdit->setText("typed");
        action(m, "hetongedit")->trigger();
        QCOMPARE(app->dialogs.shown.last().kind, QStringLiteral("error"));
        QVERIFY(app->dialogs.shown.last().text.contains("发行日期"));
        QCOMPARE(bookPage(m)->numberEdit->text(), QStringLiteral("typed"));
        QVERIFY(programSession().editingExisting); // set before the load, as always
    }

    // 删除 asks first, naming the book and counting the stored files that go with it; on 是 the book
    // and its attachments go.
    void deleteTakesTheAttachments()
    {
        action(m, "htshua")->trigger();
        bookListPage(m)->bookGrid->setCurrentRow(0);
        app->dialogs.answers = {Dialogs::Yes};
        bookListPage(m)->deleteButton->click();
        QCOMPARE(app->dialogs.texts(),
                 (QStringList{"你确认要删除图书“B1 围城”吗？\n其 1 个附件文件将一并删除，无法恢复。",
                              "图书删除成功！"}));
        QCOMPARE(app->dialogs.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(app->dialogs.shown[0].icon, Dialogs::Icon::Question);
        QCOMPARE(app->dialogs.shown[0].buttons, Dialogs::Yes | Dialogs::No);
        QCOMPARE(count("select count(*) from htxx where Id=1"), 0);
        QCOMPARE(count("select count(*) from htfujian where htxxID=1"), 0);
        QCOMPARE(count("select count(*) from htfujian"), 1);
        QCOMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 2);

        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        bookPage(m)->bookGrid->setCurrentRow(1);
        app->dialogs.answers = {Dialogs::Yes};
        action(m, "ht2del")->trigger();
        QCOMPARE(count("select count(*) from htxx"), 1);
        QCOMPARE(bookPage(m)->bookGrid->model()->rowCount(), 1);
    }

    // 否 deletes nothing; a click where no row is leaves none chosen, and Del then deletes nothing;
    // rows chosen with Ctrl go in one question, with all their files.
    void deleteAsksAndTakesOnlyChosenRows()
    {
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        action(m, "htshua")->trigger();
        DBGridEh *grid = bookListPage(m)->bookGrid;
        const auto click = [grid](int row, Qt::KeyboardModifiers keys = {}) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, keys,
                              grid->visualRect(grid->model()->index(row, 2)).center());
        };
        click(1);
        QTest::keySequence(m->windowHandle(), QKeySequence(QKeySequence::Delete)); // answered 否
        QCOMPARE(app->dialogs.texts(),
                 QStringList{"你确认要删除图书“B2 边城”吗？\n其 1 个附件文件将一并删除，无法恢复。"});
        QCOMPARE(count("select count(*) from htxx"), 3);

        app->dialogs.shown.clear();
        const QRect last = grid->visualRect(grid->model()->index(2, 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(last.center().x(), last.bottom() + 15));
        QVERIFY(grid->selectionModel()->selectedRows().isEmpty());
        QTest::keySequence(m->windowHandle(), QKeySequence(QKeySequence::Delete));
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(app->dialogs.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(app->dialogs.shown[0].text, QStringLiteral("列表中没有选中的图书"));
        QCOMPARE(count("select count(*) from htxx"), 3);

        app->dialogs.shown.clear();
        click(0);
        click(2, Qt::ControlModifier);
        app->dialogs.answers = {Dialogs::Yes};
        action(m, "htdel")->trigger();
        QCOMPARE(app->dialogs.texts(), (QStringList{"你确认要删除选中的 2 本图书（“B1 围城”、“B3 "
                                                    "家”）吗？\n它们的 1 个附件文件将一并删除，无法恢复。",
                                                    "图书删除成功！"}));
        QCOMPARE(db().ExecSQLScalar("select group_concat(hetongID) from htxx").toString(),
                 QStringLiteral("B2"));
        QCOMPARE(count("select count(*) from htfujian"), 1);
    }

    // Saving under a number another book has warns, naming that book: 否 goes back to the number,
    // 是 saves all the same. The loaded book's own number is no conflict.
    void takenNumberWarns()
    {
        QVERIFY(selectCategory(1));
        action(m, "hetongadd")->trigger();
        fillEditor("B2", "另一本");
        bookPage(m)->saveButton->click(); // answered 否
        QCOMPARE(app->dialogs.texts(),
                 QStringList{"图书编号“B2”已被图书“B2 边城”使用。\n仍然保存吗？选“否”可回去修改编号。"});
        QCOMPARE(app->dialogs.shown[0].icon, Dialogs::Icon::Warning);
        QCOMPARE(count("select count(*) from htxx"), 3);
        QCOMPARE(bookPage(m)->numberEdit->text(), QStringLiteral("B2"));
        QVERIFY(bookPage(m)->numberEdit->hasFocus() || QApplication::focusWidget() == nullptr);

        app->dialogs.shown.clear();
        app->dialogs.answers = {Dialogs::Yes};
        bookPage(m)->saveButton->click();
        QCOMPARE(app->dialogs.texts().last(), QStringLiteral("请输入附件"));
        QCOMPARE(count("select count(*) from htxx where hetongID = 'B2'"), 2);

        app->dialogs.shown.clear();
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        bookPage(m)->bookGrid->setCurrentRow(0); // B1, saved again under its own number
        action(m, "hetongedit")->trigger();
        bookPage(m)->saveButton->click();
        QCOMPARE(app->dialogs.texts(), QStringList{"请输入附件"});
    }

    // 图书金额 takes at most what the column and the sums hold to the cent; numbers show as numbers
    // in the editor, the list and its sum, whatever is stored.
    void valueIsBoundedAndShownPlainly()
    {
        QLineEdit *value = bookPage(m)->valueEdit;
        value->clear();
        value->setFocus();
        QTest::keyClicks(value, QStringLiteral("99999999999999999999.999"));
        QCOMPARE(value->text(), QStringLiteral("99999999.99"));

        db().ExecSQL("update htxx set jine = 1e20 where Id = 1");
        db().ExecSQL("update htxx set jine = 12345678.5 where Id = 2");
        QVERIFY(selectCategory(1));
        DBGridEh *grid = bookListPage(m)->bookGrid;
        QCOMPARE(grid->model()->index(0, 7).data().toString(), QStringLiteral("100000000000000000000"));
        QCOMPARE(grid->footerText(7),
                 QStringLiteral("100000000000000000000")); // 1e20 + 100, as a double holds it
        categoryTree(m)->setCurrentIndex(QModelIndex());
        action(m, "htshua")->trigger();
        QCOMPARE(grid->model()->index(1, 7).data().toString(), QStringLiteral("12345678.5"));

        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        bookPage(m)->bookGrid->setCurrentRow(0);
        action(m, "hetongedit")->trigger();
        QCOMPARE(value->text(), QStringLiteral("100000000000000000000"));
        bookPage(m)->saveButton->click(); // beyond the bound: refused with the bounds named
        QCOMPARE(app->dialogs.shown.last().kind, QStringLiteral("error"));
        QVERIFY2(app->dialogs.lastText().contains(QStringLiteral("99999999.99")),
                 qPrintable(app->dialogs.lastText()));
        QCOMPARE(db().ExecSQLScalar("select jine from htxx where Id = 1").toDouble(), 1e20);
    }

    void deleteWithEmptyListIsAnError()
    {
        db().ExecSQL("delete from htxx");
        action(m, "htshua")->trigger();
        bookListPage(m)->deleteButton->click();
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(app->dialogs.shown[0].kind, QStringLiteral("error"));
    }

    // Numeric fields: what a keystroke leaves in the field, and whether it beeped.
    void keyFilters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("beeps");
        QTest::newRow("value digits") << "RzEdit4"
                                      << "-1.5"
                                      << "-1.5" << 0;
        QTest::newRow("value letters") << "RzEdit4"
                                       << "1a,2"
                                       << "12" << 2;
        QTest::newRow("width minus") << "RzEdit7"
                                     << "-12"
                                     << "12" << 1;
        QTest::newRow("height point") << "RzEdit8"
                                      << "7.5"
                                      << "7.5" << 0;
        QTest::newRow("above 255") << "RzEdit8"
                                   << "9中"
                                   << "9" << 1;
    }
    void keyFilters()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(int, beeps);
        auto *edit = m->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->clear();
        for (QChar c : typed) {
            if (c.unicode() < 128) {
                QTest::keyClick(edit, c.toLatin1());
            } else { // what an input method or a non-Latin layout types
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(edit, &press);
            }
        }
        QCOMPARE(edit->text(), result);
        QCOMPARE(app->shell.beeps, beeps);
    }

    void shortcutsOnlyBeep()
    {
        bookPage(m)->pictureWidthEdit->setText("100");
        bookPage(m)->pictureWidthEdit->selectAll();
        QTest::keyClick(bookPage(m)->pictureWidthEdit, Qt::Key_X, Qt::ControlModifier); // cut
        QCOMPARE(bookPage(m)->pictureWidthEdit->text(), QStringLiteral("100"));
        QCOMPARE(app->shell.beeps, 1);
        QTest::keyClick(bookPage(m)->pictureWidthEdit, Qt::Key_Backspace);
        QCOMPARE(bookPage(m)->pictureWidthEdit->text(),
                 QString()); // backspace is a typed character that passes
    }
};

QTEST_MAIN(TestBookPages)
#include "tst_bookpages.moc"
