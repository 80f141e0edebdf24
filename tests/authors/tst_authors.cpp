#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "authors/AuthorPage.h"
#include "books/BookListPage.h"
#include "platform/DBGridEh.h"
#include "support/TestSupport.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

namespace {
FDConnection &db() { return programSession().connection(); }

int authorCount() { return db().ExecSQLScalar(QStringLiteral("select count(*) from wldw")).toInt(); }

int insertAuthor(const QVariantList &six)
{
    db().ExecSQL(QStringLiteral(
                     "insert into wldw(mingchen,fuzheren,dianhua,dizhi,youbian,beizhu) values(?,?,?,?,?,?)"),
                 six);
    return int(db().lastInsertRowId());
}

// The six stored columns of one author, NULL as "(null)".
QStringList storedAuthor(int id)
{
    QStringList texts;
    for (const char *column : {"mingchen", "fuzheren", "dianhua", "dizhi", "youbian", "beizhu"}) {
        const QVariant v = db().ExecSQLScalar(
            QStringLiteral("select %1 from wldw where id=?").arg(QLatin1String(column)), {id});
        texts.append(v.isNull() ? QStringLiteral("(null)") : v.toString());
    }
    return texts;
}

QList<int> storedIds()
{
    QList<int> ids;
    const int n = authorCount();
    for (int i = 0; i < n; ++i)
        ids.append(db().ExecSQLScalar(QStringLiteral("select id from wldw order by id limit 1 offset ?"), {i})
                       .toInt());
    return ids;
}
} // namespace

class TestAuthors : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    Tmain *m = nullptr;

    QList<QWidget *> editors() const
    {
        return {authorPage(m)->nameEdit,    authorPage(m)->contactEdit,  authorPage(m)->phoneEdit,
                authorPage(m)->addressEdit, authorPage(m)->postcodeEdit, authorPage(m)->introductionEdit};
    }
    void fillEditor(const QStringList &six)
    {
        authorPage(m)->nameEdit->setText(six.at(0));
        authorPage(m)->contactEdit->setText(six.at(1));
        authorPage(m)->phoneEdit->setText(six.at(2));
        authorPage(m)->addressEdit->setText(six.at(3));
        authorPage(m)->postcodeEdit->setText(six.at(4));
        authorPage(m)->introductionEdit->setPlainText(six.at(5));
    }
    QStringList editorTexts() const
    {
        return {authorPage(m)->nameEdit->text(),     authorPage(m)->contactEdit->text(),
                authorPage(m)->phoneEdit->text(),    authorPage(m)->addressEdit->text(),
                authorPage(m)->postcodeEdit->text(), authorPage(m)->introductionEdit->toPlainText()};
    }
    void openPage()
    {
        pageControl(m)->setCurrentWidget(tabSheet(m, 2));
        QCOMPARE(authorPage(m)->authorGrid->dataSource(), &authorPage(m)->authorList()); // the page's own
    }
    // The keys the grid shows, top to bottom.
    QList<int> gridIds() const
    {
        QList<int> ids;
        QAbstractItemModel *model = authorPage(m)->authorGrid->model();
        while (model->canFetchMore({}))
            model->fetchMore({});
        for (int r = 0; r < model->rowCount(); ++r)
            ids.append(model->index(r, 0).data().toInt());
        return ids;
    }
    void doubleClickRow(int row)
    {
        DBGridEh *grid = authorPage(m)->authorGrid;
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QVERIFY(cell.isValid());
        // A real double click: the first click's press and release, then the double-click event.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void clickSave() { QTest::mouseClick(authorPage(m)->saveButton, Qt::LeftButton); }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
        m = mainWindow();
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
        QWidget *editor = tabSheet(m, 2)->findChild<QWidget *>(QStringLiteral("authorEditor"));
        QVERIFY(editor);
        for (QWidget *w : editors())
            QVERIFY(w && w->parentWidget() == editor);
        QCOMPARE(authorPage(m)->saveButton->text(), QStringLiteral("保存"));
        // The editor stands above the list.
        QVERIFY(editor->geometry().bottom() < authorPage(m)->authorGrid->geometry().top());

        // Each field has its caption to its left, on its line.
        const QStringList captions{"名称：", "作者：", "电话：", "地址：", "邮编：", "介绍："};
        for (int i = 0; i < 6; ++i) {
            QWidget *field = editors().at(i);
            QLabel *label = nullptr;
            for (QLabel *l : editor->findChildren<QLabel *>())
                if (l->text() == captions.at(i))
                    label = l;
            QVERIFY2(label, qPrintable(captions.at(i)));
            QVERIFY(label->geometry().right() < field->x());
            QCOMPARE(label->y(), field->y());
        }
        // Order: name (button to its right), author, telephone with postcode to its right, address,
        // introduction.
        QVERIFY(authorPage(m)->saveButton->x() > authorPage(m)->nameEdit->geometry().right());
        QVERIFY(authorPage(m)->nameEdit->y() < authorPage(m)->contactEdit->y() &&
                authorPage(m)->contactEdit->y() < authorPage(m)->phoneEdit->y());
        QCOMPARE(authorPage(m)->postcodeEdit->y(), authorPage(m)->phoneEdit->y());
        QVERIFY(authorPage(m)->postcodeEdit->x() > authorPage(m)->phoneEdit->geometry().right());
        QVERIFY(authorPage(m)->phoneEdit->y() < authorPage(m)->addressEdit->y() &&
                authorPage(m)->addressEdit->y() < authorPage(m)->introductionEdit->y());
        QCOMPARE(authorPage(m)->addressEdit->width(), authorPage(m)->introductionEdit->width());

        // Nothing overlaps, nothing sticks out, no caption is cut off.
        const QList<QWidget *> parts = editor->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (int i = 0; i < parts.size(); ++i) {
            QVERIFY(editor->rect().contains(parts[i]->geometry()));
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!parts[i]->geometry().intersects(parts[j]->geometry()),
                         qPrintable(parts[i]->objectName() + " / " + parts[j]->objectName()));
            if (auto *label = qobject_cast<QLabel *>(parts[i]))
                QVERIFY(label->sizeHint().width() <= label->width());
        }
        QVERIFY(authorPage(m)->saveButton->fontMetrics().horizontalAdvance(
                    authorPage(m)->saveButton->text()) < authorPage(m)->saveButton->width());

        if (qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR")) {
            insertAuthor({"鲁迅", "周树人", "010-1234", "北京市西城区", "100034", "现代文学家"});
            action(m, "wanglaisua")->trigger();
            m->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") + "/authors.png");
        }
    }

    // Titles hold after every refresh, also after the list was rebuilt by a save; every column is
    // as wide as its title with the sort arrow and its texts (a phone number, a postcode), and the
    // columns end inside the grid.
    void listColumns()
    {
        insertAuthor({"甲", "乙", "010-88886666", "北京市海淀区", "100080", "介绍不在列表里"});
        openPage();
        for (int pass = 0; pass < 2; ++pass) {
            DBGridEh *g = authorPage(m)->authorGrid;
            QCOMPARE(g->columnCount(), 6);
            // Column 0 keeps the field's own name as its title.
            QCOMPARE(authorPage(m)->authorList().fieldName(0).toLower(), QStringLiteral("id"));
            const QStringList titles{
                authorPage(m)->authorList().fieldName(0), "名称", "作者", "电话", "地址", "邮编"};
            for (int c = 0; c < 6; ++c)
                QCOMPARE(g->columnTitle(c), titles.at(c));
            QVERIFY(g->isColumnHidden(0));
            QCOMPARE(cutGridColumns(g, true), QString());
            authorPage(m)->nameEdit->setText(QStringLiteral("新作者"));
            clickSave();
        }
    }

    void emptyNameRefused_data()
    {
        QTest::addColumn<bool>("editMode");
        QTest::newRow("new mode") << false;
        QTest::newRow("edit mode") << true;
    }
    void emptyNameRefused()
    {
        QFETCH(bool, editMode);
        const int id = insertAuthor({"原名", "原作者", "", "", "", "原介绍"});
        openPage();
        if (editMode)
            action(m, "wldwedit")->trigger();
        QCOMPARE(authorPage(m)->wldwe, editMode);
        fillEditor({"", "作者", "电话", "地址", "邮编", "介绍"});
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        authorPage(m)->contactEdit->setFocus();
        clickSave();
        QCOMPARE(app->dialogs.texts(), QStringList{"单位名称为空"});
        QCOMPARE(QApplication::focusWidget(), authorPage(m)->nameEdit);
        QCOMPARE(authorCount(), 1);
        QCOMPARE(storedAuthor(id), (QStringList{"原名", "原作者", "", "", "", "原介绍"}));
        QCOMPARE(authorPage(m)->wldwe, editMode);
        QCOMPARE(editorTexts(), (QStringList{"", "作者", "电话", "地址", "邮编", "介绍"}));
    }

    // A name of blanks is a name; texts are written exactly as typed, quotes and blanks included.
    void newSaveAddsOneRowAndClearsOnlyTheName()
    {
        const int first = insertAuthor({"已有", "", "", "", "", ""});
        openPage();
        const QStringList typed{"  O'Neil \"书\" ", " 作者 ", "010-6275 1234",
                                "北京市 海淀区'",   "邮编x",  "第一行\n第二行 "};
        fillEditor(typed);
        clickSave();
        QVERIFY(app->dialogs.shown.isEmpty());
        const QList<int> ids = storedIds();
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids.first(), first);
        QCOMPARE(storedAuthor(ids.last()), typed);
        QCOMPARE(gridIds(), ids); // refreshed, by key
        QVERIFY(!authorPage(m)->wldwe);
        QCOMPARE(editorTexts(), QStringList{""} + typed.mid(1));

        // A further save with a new name carries the other five values along.
        authorPage(m)->nameEdit->setText(QStringLiteral("   "));
        clickSave();
        const QList<int> after = storedIds();
        QCOMPARE(after.size(), 3);
        QCOMPARE(storedAuthor(after.last()), QStringList{"   "} + typed.mid(1));
        QCOMPARE(gridIds(), after);
    }

    // A double click and the context menu's "修改" load the current row, introduction included;
    // a NULL column reads as an empty box.
    void loadFillsAllSix_data()
    {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("double click") << true;
        QTest::newRow("context menu") << false;
    }
    void loadFillsAllSix()
    {
        QFETCH(bool, doubleClick);
        insertAuthor({"第一", "a", "b", "c", "d", "e"});
        const int id =
            insertAuthor({"第二", "作者二", QVariant(), "地址二", "邮编二", "只有编辑器显示的介绍"});
        openPage();
        fillEditor({"x", "x", "x", "x", "x", "x"});
        if (doubleClick) {
            doubleClickRow(1);
        } else {
            authorPage(m)->authorGrid->setCurrentRow(1);
            QAction *item = menu(m, "PopupMenu3")->findChild<QAction *>(QStringLiteral("MenuItem7"));
            QVERIFY(item);
            item->trigger();
        }
        QVERIFY(app->dialogs.shown.isEmpty());
        QVERIFY(authorPage(m)->wldwe);
        QCOMPARE(authorPage(m)->wldwid, id);
        QCOMPARE(editorTexts(),
                 (QStringList{"第二", "作者二", "", "地址二", "邮编二", "只有编辑器显示的介绍"}));
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 2));
    }

    void saveAfterLoadUpdatesThatRow()
    {
        const int a = insertAuthor({"甲", "", "", "", "", ""});
        const int b = insertAuthor({"乙", "乙作者", "", "", "", "旧介绍"});
        openPage();
        doubleClickRow(1);
        QCOMPARE(authorPage(m)->wldwid, b);
        authorPage(m)->nameEdit->setText(QStringLiteral("乙改"));
        authorPage(m)->introductionEdit->setPlainText(QStringLiteral("新介绍"));
        clickSave();
        QCOMPARE(storedIds(), (QList<int>{a, b}));
        QCOMPARE(storedAuthor(b), (QStringList{"乙改", "乙作者", "", "", "", "新介绍"}));
        QCOMPARE(storedAuthor(a), (QStringList{"甲", "", "", "", "", ""}));
        QVERIFY(!authorPage(m)->wldwe);
        QCOMPARE(authorPage(m)->nameEdit->text(), QString());

        // Back in new mode: the next save adds a row instead of touching b again.
        authorPage(m)->nameEdit->setText(QStringLiteral("丙"));
        clickSave();
        QCOMPARE(authorCount(), 3);
        QCOMPARE(storedAuthor(b).first(), QStringLiteral("乙改"));
    }

    // The editor says whether 保存 changes the loaded author or adds one.
    void editorStateSaysWhatTheNextSaveDoes()
    {
        insertAuthor({"鲁迅", "周树人", "", "", "", ""});
        openPage();
        QCOMPARE(authorPage(m)->authorEditorState->text(), QStringLiteral("新建"));
        doubleClickRow(0);
        QCOMPARE(authorPage(m)->authorEditorState->text(), QStringLiteral("正在修改：鲁迅"));
        clickSave();
        QCOMPARE(authorCount(), 1); // the loaded author was changed
        QCOMPARE(authorPage(m)->authorEditorState->text(), QStringLiteral("新建"));
    }

    void deleteShowsMessageAndRowIsGone()
    {
        const int a = insertAuthor({"甲", "", "", "", "", ""});
        const int b = insertAuthor({"乙", "", "", "", "", ""});
        const int c = insertAuthor({"丙", "", "", "", "", ""});
        openPage();
        authorPage(m)->authorGrid->setCurrentRow(1);
        QAction *item = menu(m, "PopupMenu3")->findChild<QAction *>(QStringLiteral("MenuItem6"));
        QVERIFY(item);
        item->trigger();
        QCOMPARE(app->dialogs.shown.size(), 1); // no question first, only the message
        QCOMPARE(app->dialogs.shown.first().kind, QStringLiteral("box"));
        QCOMPARE(app->dialogs.shown.first().buttons, int(Dialogs::Ok));
        QCOMPARE(app->dialogs.shown.first().text, QStringLiteral("单位删除成功！"));
        QCOMPARE(storedIds(), (QList<int>{a, c}));
        QCOMPARE(gridIds(), (QList<int>{a, c}));
        Q_UNUSED(b);
    }

    void deletingTheLoadedRowThenSavingAddsItAgain()
    {
        insertAuthor({"甲", "", "", "", "", ""});
        const int b = insertAuthor({"乙", "乙作者", "电话", "地址", "邮编", "介绍"});
        openPage();
        doubleClickRow(1);
        QCOMPARE(authorPage(m)->wldwid, b);
        action(m, "wanglaidel")->trigger();
        QCOMPARE(app->dialogs.texts(), QStringList{"单位删除成功！"});
        QVERIFY(authorPage(m)->wldwe); // a delete leaves the editor as it is
        clickSave();
        const QList<int> ids = storedIds();
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids.last() > b);
        QCOMPARE(storedAuthor(ids.last()), (QStringList{"乙", "乙作者", "电话", "地址", "邮编", "介绍"}));
        QCOMPARE(gridIds(), ids);
    }

    // With nothing listed, "修改" and "删除" say so in the error box and change nothing.
    void emptyListRefusesEditAndDelete_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("修改") << "wldwedit";
        QTest::newRow("删除") << "wanglaidel";
    }
    void emptyListRefusesEditAndDelete()
    {
        QFETCH(QString, command);
        const int kept = insertAuthor({"别处的", "", "", "", "", ""});
        openPage();
        authorPage(m)->authorGrid->setCurrentRow(0);
        action(m, "wldwedit")->trigger();
        authorPage(m)->nameEdit->setText(QStringLiteral("已载入"));
        db().ExecSQL(QStringLiteral("delete from wldw"));
        action(m, "wanglaisua")->trigger();
        QCOMPARE(gridIds(), QList<int>{});
        insertAuthor({"后来的", "", "", "", "", ""}); // not listed: the list is not refreshed
        app->dialogs.shown.clear();
        m->findChild<QAction *>(command)->trigger();
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(app->dialogs.shown.first().kind, QStringLiteral("error"));
        QVERIFY(!app->dialogs.lastText().isEmpty());
        QCOMPARE(authorCount(), 1);
        QVERIFY(authorPage(m)->wldwe);
        QCOMPARE(authorPage(m)->wldwid, kept);
        QCOMPARE(authorPage(m)->nameEdit->text(), QStringLiteral("已载入"));
    }

    // The page's list is its own: category commands, which list the books again, leave the
    // authors on screen, their key column hidden, and the commands act on them.
    void categoryCommandsLeaveTheAuthorsOnScreen()
    {
        insertAuthor({"甲作者", "", "", "", "", ""});
        db().ExecSQL(QStringLiteral("insert into htxx(FID, hetongID, biaoti) values(1, 'B1', '书')"));
        QVERIFY(waitForTree());
        QVERIFY(selectCategory(8)); // the category a drop moves below
        openPage();
        DBGridEh *grid = authorPage(m)->authorGrid;
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("甲作者"));
        QSignalSpy booksListed(action(m, "htshua"), &QAction::triggered);

        // A category moved by a drop on the tree, as the author page stays in front.
        app->dialogs.answers = {int(Dialogs::Yes)};
        categoryPage(m)->TreeView1DragDrop(categoryTree(m)->indexOf(7));
        QVERIFY(waitForTree());
        QVERIFY(booksListed.count() > 0);
        QCOMPARE(bookListPage(m)->bookList().fieldIndex(QStringLiteral("biaoti")),
                 3); // the books were listed
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 2));

        QCOMPARE(grid->columnCount(), 6);
        QVERIFY(grid->isColumnHidden(0));
        QCOMPARE(grid->columnTitle(1), QStringLiteral("名称"));
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("甲作者"));
    }

    // Each page lists into a query of its own: the books a click in the tree lists, before and while
    // the author page is in front, never show in the author grid nor move its current author.
    void authorGridKeepsItsOwnRows()
    {
        insertAuthor({"甲作者", "", "", "", "", ""});
        insertAuthor({"乙作者", "", "", "", "", ""});
        for (const char *number : {"B1", "B2"})
            db().ExecSQL(QStringLiteral("insert into htxx(FID, hetongID, biaoti) values(1, ?, '书')"),
                         {QLatin1String(number)});
        QVERIFY(waitForTree());
        QVERIFY(selectCategory(1));
        DBGridEh *books = bookListPage(m)->bookGrid;
        QCOMPARE(books->model()->rowCount(), 2);
        QTest::mouseClick(books->viewport(), Qt::LeftButton, {},
                          books->visualRect(books->model()->index(1, 2)).center());

        QTabBar *tabs = pageControl(m)->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {},
                          tabs->tabRect(pageControl(m)->indexOf(tabSheet(m, 2))).center());
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 2));
        DBGridEh *authors = authorPage(m)->authorGrid;
        const auto showsAuthors = [&] {
            QCOMPARE(authors->columnCount(), 6);
            QVERIFY(authors->isColumnHidden(0));
            for (int c = 1; c < 6; ++c)
                QVERIFY(!authors->isColumnHidden(c));
            QCOMPARE(authors->columnTitle(1), QStringLiteral("名称"));
            QCOMPARE(authors->columnTitle(5), QStringLiteral("邮编"));
            QCOMPARE(authors->model()->rowCount(), 2);
            QCOMPARE(authors->model()->index(0, 1).data().toString(), QStringLiteral("甲作者"));
            QCOMPARE(authors->model()->index(1, 1).data().toString(), QStringLiteral("乙作者"));
        };
        showsAuthors();
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(authors->viewport(), Qt::LeftButton, {},
                          authors->visualRect(authors->model()->index(1, 1)).center());

        // Another category, chosen by the keys while the authors are in front, lists its books.
        QSignalSpy booksListed(action(m, "htshua"), &QAction::triggered);
        categoryTree(m)->setFocus();
        QTest::keyClick(categoryTree(m), Qt::Key_Down);
        QVERIFY(categoryTree(m)->currentKey() != 1);
        QVERIFY(booksListed.count() > 0);
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 2));
        showsAuthors();
        if (QTest::currentTestFailed())
            return;
        action(m, "wldwedit")->trigger(); // 修改: the author chosen before, not a row of the books
        QVERIFY(app->dialogs.shown.isEmpty());
        QCOMPARE(authorPage(m)->nameEdit->text(), QStringLiteral("乙作者"));
    }

    // The book list in the shared query is never taken for authors.
    void bookListIsNotTakenForAuthors()
    {
        insertAuthor({"甲", "", "", "", "", ""});
        db().ExecSQL(QStringLiteral("insert into htxx(FID, hetongID, biaoti) values(1, 'B1', '书')"));
        action(m, "htshua")->trigger(); // the book list now fills the shared query
        QVERIFY(bookListPage(m)->bookList().fieldIndex(QStringLiteral("mingchen")) < 0);
        action(m, "wanglaidel")->trigger();
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(app->dialogs.shown.first().kind, QStringLiteral("error"));
        QCOMPARE(authorCount(), 1);
    }
};

QTEST_MAIN(TestAuthors)
#include "tst_authors.moc"
