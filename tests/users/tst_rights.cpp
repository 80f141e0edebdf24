/*
 * Tests the access rights of accounts. cases() maps every main-window command to its area, its
 * right, the ways a user reaches it, a setup and a direct call of its handler.
 * commandNeedsItsRight removes that one right, reaches the command each way and compares a
 * fingerprint of stored rows, files and window state before and after, then gives the right back
 * and expects a change. Scene holds the restricted account logged in through the real login,
 * beside a book, an attachment, an author and a second account; reset brings the window back to
 * the same state between ways. The remaining tests cover the rights page, hidden pages, the guard
 * that keeps one account able to save rights, older files without the rights table, and the rule
 * that an account grants or changes no more than it holds.
 */
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStrip.h"
#include "authors/AuthorPage.h"
#include "books/BatchCommands.h"
#include "books/BookCommands.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "books/BookStore.h"
#include "exchange/Backup.h"
#include "exchange/ImportExportCommands.h"
#include "maintenance/BackupCommands.h"
#include "platform/DBGridEh.h"
#include "platform/FDQuery.h"
#include "platform/Guard.h"
#include "reader/ReaderCommands.h"
#include "reader/ReaderWindow.h"
#include "security/PasswordHash.h"
#include "session/DataFile.h"
#include "session/Rights.h"
#include "session/Settings.h"
#include "support/TestSupport.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"
#include "users/AccountPage.h"
#include "users/Formpassedit.h"
#include "users/PermissionPage.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <functional>

using Rights::AccountRights;
using Rights::Area;
using Rights::Right;

namespace {
// Every helper goes through the session's own connection, so it reads and writes the same data the
// windows use.
FDConnection &db() { return programSession().connection(); }

// Same order as Rights::Areas, so areaOf("3作者资料") gives Rights::Areas[1]; the case table must use
// exactly these names.
const QStringList areaNames{"2图书列表", "3作者资料", "4用户维护", "5新增图书", "6系统管理"};
// Index order is the order of Right and of the four stored columns: 查看 is Right(0), 删除 is
// Right(3).
const QStringList rightNames{"查看", "新增", "修改", "删除"};

Area areaOf(const QString &name) { return Rights::Areas[areaNames.indexOf(name)]; }
Right rightOf(const QString &name) { return Right(rightNames.indexOf(name)); }

// The text the error box is expected to show when a handler is reached without its right, built
// from the case's area and right names.
QString refusal(const QString &area, const QString &right)
{
    return QStringLiteral("您没有“%1”的%2权限，此操作没有执行。").arg(area, right);
}

// Adds an account with an empty post and a hashed password and no rights rows, which the loading
// code treats as every right; returns the new Id.
int addAccount(const QString &name, const QString &password)
{
    db().ExecSQL(QStringLiteral("insert into user(yonghu, zhiwei, passw) values(?, '', ?)"),
                 {name, PasswordHash::hash(password)});
    return int(db().lastInsertRowId());
}

// Every right except one, the starting point of commandNeedsItsRight and of a few single-rule
// tests.
AccountRights allBut(Area area, Right right)
{
    AccountRights rights = AccountRights::all();
    rights.set(area, right, false);
    return rights;
}

// The rights rows of an account as "area:view add modify delete" lines.
QStringList storedRows(int account)
{
    FDQuery q(&db());
    q.Params = {account};
    // Ordered by area, so the lines come out as "2:…" through "6:…"; e.g. a row for area 3 with
    // view 1, add 0, modify 1, delete 0 becomes "3:1010".
    q.Open(QStringLiteral(
        "select quyu, chakan, xinzeng, xiugai, shanchu from quanxian where userid = ? order by quyu"));
    QStringList rows;
    for (; !q.Eof(); q.Next())
        rows << QStringLiteral("%1:%2%3%4%5")
                    .arg(q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                         q.Fields(3).AsString(), q.Fields(4).AsString());
    return rows;
}

// The four check lists in the order view, add, modify, delete; this index is the column in ticks,
// setTicks and the "row,column" clicks.
QList<QListWidget *> boxes(Tmain *m)
{
    return {permissionPage(m)->viewList, permissionPage(m)->addList, permissionPage(m)->modifyList,
            permissionPage(m)->deleteList};
}

// The 20 boxes of the page, row by row: "1111" is a row with every box ticked.
QStringList ticks(Tmain *m)
{
    QStringList rows;
    // Five rows, one per area in the page's order; in each row the characters follow the column
    // order of boxes.
    for (int i = 0; i < 5; ++i) {
        QString row;
        for (QListWidget *list : boxes(m))
            row += list->item(i)->checkState() == Qt::Checked ? u'1' : u'0';
        rows << row;
    }
    return rows;
}

// Sets the boxes directly, without clicks, from strings like ticks returns; rows[i][r] is area row
// i, right column r.
void setTicks(Tmain *m, const QStringList &rows)
{
    for (int i = 0; i < 5; ++i)
        for (int r = 0; r < 4; ++r)
            boxes(m)[r]->item(i)->setCheckState(rows[i][r] == u'1' ? Qt::Checked : Qt::Unchecked);
}

// Searches the grid for the row whose first column holds key; returns -1 when the key is not
// listed.
int rowOf(DBGridEh *grid, int key)
{
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 0).data().toInt() == key)
            return r;
    return -1;
}

// Aims at the centre of the row's second cell; the single click comes first, so the double-click
// follows the press a user would make.
void doubleClickRow(DBGridEh *grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// The tree's inline editor is a QLineEdit child that is visible only while a rename is open, so
// nullptr means no editor was opened.
QLineEdit *treeEditor(Tmain *m)
{
    for (QLineEdit *edit : categoryTree(m)->findChildren<QLineEdit *>())
        if (edit->isVisible())
            return edit;
    return nullptr;
}

// The data the program keeps and what its windows show of it: whatever a command does shows here.
QStringList fingerprint(Tmain *m, AppFixture *app)
{
    // The tree loads in the background; waiting first keeps node lines from depending on timing.
    waitForTree();
    QStringList s;
    // Every row of the six tables in rowid order; blob columns are hex-encoded, so the attachment
    // bytes x'41' read "41" and compare as text.
    for (const char *table : {"hetongfenname", "user", "wldw", "htxx", "htfujian", "quanxian"}) {
        FDQuery q(&db());
        q.Open(QStringLiteral("select * from %1 order by rowid").arg(QLatin1String(table)));
        for (; !q.Eof(); q.Next()) {
            QStringList row;
            for (int c = 0; c < q.FieldCount(); ++c) {
                const QVariant v = q.Fields(c).Value();
                row << (v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                            : v.toString());
            }
            s << QLatin1String(table) + u':' + row.join(u'|');
        }
    }
    // Files under the fixture folder with their sizes, so a command that writes or removes a file
    // shows. The database files themselves are left out; their contents are already covered by the
    // table rows.
    QDirIterator files(app->folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        if (!file.fileName().startsWith(QStringLiteral("Zendok.db")))
            s << QStringLiteral("file:%1 %2").arg(file.filePath()).arg(file.size());
    }
    // Whether each list query is open and its SQL text, so a command that only loads or filters a
    // list still changes the fingerprint.
    for (FDQuery *list :
         {&bookListPage(m)->bookList(), &authorPage(m)->authorList(), &accountPage(m)->accountList()})
        s << QStringLiteral("list:%1 %2").arg(list->Active()).arg(list->SQL.Text());
    // Whether each grid shows a list, so binding a grid counts as a change.
    for (DBGridEh *grid : {bookListPage(m)->bookGrid, authorPage(m)->authorGrid, accountPage(m)->accountGrid,
                           bookPage(m)->bookGrid})
        s << grid->objectName() +
                 (grid->dataSource() ? QStringLiteral(" bound") : QStringLiteral(" unbound"));
    s << QStringLiteral("page:") + pageControl(m)->currentWidget()->objectName();
    // The editing-existing flags of the book, author and account editors, plus whether a tree
    // rename is open.
    s << QStringLiteral("editors:%1 %2 %3 %4")
             .arg(programSession().editingExisting)
             .arg(authorPage(m)->wldwe)
             .arg(accountPage(m)->yonghue)
             .arg(treeEditor(m) != nullptr);
    s << QStringLiteral("accounts on the rights page:%1").arg(permissionPage(m)->accountBox->count());
    s << QStringLiteral("readers open:%1").arg(m->findChildren<ReaderWindow *>().size());
    // Node captions depth-first, so a rename, an added node or a move in the tree shows.
    for (const int key : categoryTree(m)->categories()->tree().keysDepthFirst())
        s << QStringLiteral("node:") + categoryTree(m)->indexOf(key).data().toString();
    // Every question and file dialog shows here; the error box takes a queued answer too.
    for (const Dialogs::Shown &shown : app->dialogs.shown)
        if (shown.kind != QStringLiteral("error"))
            s << QStringLiteral("dialog:") + shown.kind + u' ' + shown.text;
    return s;
}

// A real click on the check box of a row of one of the page's check lists.
void clickBox(QListWidget *list, int row)
{
    // Builds a style option like the one the list paints the item with, so the style reports where
    // it draws the check indicator and the click lands on the box rather than on the text.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(list->item(row));
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    option.text = list->item(row)->text();
    // The indicator's place depends on whether the item has text, so HasDisplay is set only when
    // there is some.
    if (!option.text.isEmpty())
        option.features |= QStyleOptionViewItem::HasDisplay;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

// The next start of the program, logged in through the login window.
bool loginAtNextStart(AppFixture &app, const QString &name, const QString &password)
{
    // Ending and beginning the program gives a new session, so the new login reads rights from the
    // table; the fixture's data written before is what this login sees.
    endProgram();
    beginProgram();
    app.start();
    return app.login(name, password);
}

// Reads one account's stored hash, to check later that a refused change left it alone.
QString storedHash(int account)
{
    return db().ExecSQLScalar(QStringLiteral("select passw from user where Id = ?"), {account}).toString();
}

// A restricted account logged in through the real login, beside the data its commands act on.
struct Scene {
    std::unique_ptr<AppFixture> app;
    Tmain *m = nullptr;
    int account = 0; // the account under test, "Lin"
    int other = 0;   // another account, "Zhao"
    int book = 0;
    int attachment = 0;
    int author = 0;

    // Builds the data first, then stores the rights, then logs in: the session reads rights at
    // login, and changing them afterwards needs reloadRights and applyRights as
    // commandNeedsItsRight does. Any failure is fatal because every case depends on this scene.
    explicit Scene(const AccountRights &rights)
    {
        app = std::make_unique<AppFixture>();
        app->start();
        // The book is filed under category key 1, the category listBooks opens, so the book lists
        // are never empty.
        db().ExecSQL(
            QStringLiteral("insert into htxx(FID, hetongID, biaoti, jine) values(1, 'B-0', '一本书', 12.5)"));
        book = int(db().lastInsertRowId());
        db().ExecSQL(
            QStringLiteral(
                "insert into htfujian(htxxID, filename, leixing, fujian) values(?, 'a.txt', 'txt', x'41')"),
            {book});
        attachment = int(db().lastInsertRowId());
        db().ExecSQL(QStringLiteral("insert into wldw(mingchen, fuzheren) values('人民文学出版社', '鲁迅')"));
        author = int(db().lastInsertRowId());
        // other is added before account, so the two Ids are distinct and neither is 1, the seeded
        // account.
        other = addAccount(QStringLiteral("Zhao"), QStringLiteral("zhao"));
        account = addAccount(QStringLiteral("Lin"), QStringLiteral("lin"));
        if (Rights::save(db(), account, rights) != Rights::SaveResult::Saved)
            qFatal("could not store the rights of the test account");
        if (!app->login(QStringLiteral("Lin"), QStringLiteral("lin")))
            qFatal("the test account could not log in");
        m = mainWindow();
        waitForTree();
    }

    // Every case starts from the same quiet window: no list loaded, editors in new mode, no dialogs.
    void reset()
    {
        waitForTree();
        // Grids are unbound first and their queries then closed and cleared, so every case
        // compares against "unbound" grids and lists that are closed with empty SQL.
        for (DBGridEh *grid : {bookListPage(m)->bookGrid, authorPage(m)->authorGrid,
                               accountPage(m)->accountGrid, bookPage(m)->bookGrid})
            grid->setDataSource(nullptr);
        for (FDQuery *list :
             {&bookListPage(m)->bookList(), &authorPage(m)->authorList(), &accountPage(m)->accountList()}) {
            list->Close();
            list->SQL.Clear();
        }
        // One chained assignment resets all three editor modes to new mode.
        programSession().editingExisting = authorPage(m)->wldwe = accountPage(m)->yonghue = false;
        {
            // The blocker keeps the box from signalling while it is emptied, so the page does not
            // react to the clear.
            const QSignalBlocker quiet(permissionPage(m)->accountBox);
            permissionPage(m)->accountBox->clear();
        }
        app->dialogs.shown.clear();
        // Queued answers are dropped too, so an answer one setup left unused is not consumed by
        // the next way.
        app->dialogs.answers.clear();
    }

    // Shows a page and loads its list, as far as the account may.
    void show(QWidget *page, QAction *refresh)
    {
        pageControl(m)->setCurrentWidget(page);
        refresh->trigger();
    }
    // Binds the given grid to the book list, opens category 1 into it and makes the first book
    // current, so delete and edit commands have a row to act on.
    void listBooks(DBGridEh *grid)
    {
        FDQuery &books = bookListPage(m)->bookList();
        grid->setDataSource(&books);
        BookStore::openCategoryList(books, 1);
        grid->setCurrentRow(0);
    }
    void select(int category)
    {
        // The tree is waited for so the category is found; a missing category is fatal since the
        // setup would be meaningless.
        waitForTree();
        if (!selectCategory(category))
            qFatal("category missing");
    }
    QModelIndex node(int category) { return categoryTree(m)->indexOf(category); }
};

// How a command is reached: "menu:N9" (menu or context-menu item), "button:RzBitBtn5" (bound to the
// action), "save:RzBitBtn2" (a save button serving two rights, by its editor's mode), "page:TabSheet1",
// "dclick:DBGridEh4", "tree-edit" (F2 on the selected node), "tree-drop" (dragging), "code".
struct Case {
    // Object name of the action or control; a "/" part names one of several rights a single
    // control serves.
    const char *command;
    const char *area;
    const char *right;
    // Every way to reach the command; the first one is also the way used when the right is given
    // back.
    QStringList entries;
    // Runs before each way, after reset, to put in place what the command acts on.
    std::function<void(Scene &)> setup;
    std::function<void(Scene &)> code;
};

const QList<Case> &cases()
{
    using S = Scene;
    // Shared setup of the attachment commands: the book page loaded, the scene's book current, its
    // attachment's Id in ddd, and a file answer queued for any file dialog.
    auto withBook = [](S &s) {
        s.show(tabSheet(s.m, 4), action(s.m, "ht2shua"));
        programSession().currentBook = s.book;
        attachmentStrip(s.m)->ddd = QString::number(s.attachment);
        s.app->dialogs.answers = {QStringList{testData("pictures/cover.png")}};
    };
    // Each entry is checked against the rights map by mapCoversEveryCommand, so adding a command
    // means adding a case here.
    static const QList<Case> table{
        {"htshua",
         "2图书列表",
         "查看",
         {"page:TabSheet1", "code"},
         [](S &s) { s.show(tabSheet(s.m, 2), action(s.m, "wanglaisua")); },
         [](S &s) { bookListPage(s.m)->htshuaExecute(); }},
        {"htcha",
         "2图书列表",
         "查看",
         {"button:BitBtn1", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 1), action(s.m, "htshua"));
             // The search text matches the scene's book title, so a search has a result to show.
             bookListPage(s.m)->searchEdit->setText(QStringLiteral("书"));
         },
         [](S &s) { bookListPage(s.m)->htchaExecute(); }},
        {"acAdd",
         "2图书列表",
         "新增",
         {"button:btnAdd", "menu:N1", "code"},
         [](S &s) { named<QLineEdit>(s.m, QStringLiteral("edtCaption"))->setText(QStringLiteral("新分类")); },
         [](S &s) { categoryPage(s.m)->acAddExecute(); }},
        {"acAddChild",
         "2图书列表",
         "新增",
         {"button:btnAddChild", "menu:N2", "code"},
         [](S &s) {
             // A selected category gives the child a parent; a caption is typed so the add has a
             // name.
             s.select(1);
             named<QLineEdit>(s.m, QStringLiteral("edtCaption"))->setText(QStringLiteral("子分类"));
         },
         [](S &s) { categoryPage(s.m)->acAddChildExecute(); }},
        {"acEdit",
         "2图书列表",
         "修改",
         {"menu:N4", "code"},
         [](S &s) { s.select(1); },
         [](S &s) { categoryPage(s.m)->acEditExecute(); }},
        {"TreeView1/edit",
         "2图书列表",
         "修改",
         {"tree-edit", "code"},
         [](S &s) { s.select(1); },
         [](S &s) { categoryPage(s.m)->TreeView1Edited(s.node(1), QStringLiteral("改名")); }},
        {"TreeView1/drop",
         "2图书列表",
         "修改",
         {"tree-drop", "code"},
         [](S &s) {
             s.select(8);
             // A Yes is queued so any question the handler asks is answered without blocking.
             s.app->dialogs.answers = {Dialogs::Yes};
         },
         [](S &s) { categoryPage(s.m)->TreeView1DragDrop(s.node(2)); }},
        {"acDelete",
         "2图书列表",
         "删除",
         {"menu:N3", "code"},
         [](S &s) {
             s.select(9);
             s.app->dialogs.answers = {Dialogs::Yes};
         },
         [](S &s) { categoryPage(s.m)->acDeleteExecute(); }},
        {"htdel",
         "2图书列表",
         "删除",
         {"button:Button4", "menu:N11", "menu:N15", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 1), action(s.m, "htshua"));
             s.listBooks(bookListPage(s.m)->bookGrid);
             s.app->dialogs.answers = {Dialogs::Yes};
         },
         [](S &s) { bookListPage(s.m)->htdelExecute(); }},

        {"wanglaisua",
         "3作者资料",
         "查看",
         {"page:TabSheet2", "code"},
         [](S &s) { s.show(tabSheet(s.m, 1), action(s.m, "htshua")); },
         [](S &s) { authorPage(s.m)->wanglaisuaExecute(); }},
        {"daochu",
         "3作者资料",
         "查看",
         {"button:BitBtn2", "code"},
         [](S &s) { s.app->dialogs.answers = {s.app->folder.file("authors.xml")}; },
         [](S &s) {
             named<ImportExportCommands>(s.m, QStringLiteral("importExportCommands"))->exportAuthors();
         }},
        {"RzBitBtn3/new",
         "3作者资料",
         "新增",
         {"save:RzBitBtn3", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 2), action(s.m, "wanglaisua"));
             authorPage(s.m)->nameEdit->setText(QStringLiteral("三联书店"));
         },
         [](S &s) { authorPage(s.m)->RzBitBtn3Click(); }},
        {"daoru",
         "3作者资料",
         "新增",
         {"button:Button2", "code"},
         [](S &s) {
             named<QRadioButton>(s.m, QStringLiteral("RadioButton1"))->setChecked(true);
             s.app->dialogs.answers = {testData("text/authors-utf8.csv")};
         },
         [](S &s) {
             named<ImportExportCommands>(s.m, QStringLiteral("importExportCommands"))->importAuthors();
         }},
        {"daoexcl",
         "3作者资料",
         "新增",
         {"button:Button1", "menu:N18", "code"},
         [](S &s) { s.app->dialogs.answers = {testData("workbooks/authors.xls")}; },
         [](S &s) {
             named<ImportExportCommands>(s.m, QStringLiteral("importExportCommands"))
                 ->importAuthorsFromWorkbook();
         }},
        {"wldwedit",
         "3作者资料",
         "修改",
         {"menu:MenuItem7", "dclick:DBGridEh2", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 2), action(s.m, "wanglaisua"));
             authorPage(s.m)->authorGrid->setCurrentRow(0);
         },
         [](S &s) { authorPage(s.m)->wldweditExecute(); }},
        {"RzBitBtn3/edit",
         "3作者资料",
         "修改",
         {"save:RzBitBtn3", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 2), action(s.m, "wanglaisua"));
             // Edit mode on the scene's author makes the shared save button act as modify rather
             // than add.
             authorPage(s.m)->wldwe = true;
             authorPage(s.m)->wldwid = s.author;
             authorPage(s.m)->nameEdit->setText(QStringLiteral("改过的名称"));
         },
         [](S &s) { authorPage(s.m)->RzBitBtn3Click(); }},
        {"wanglaidel",
         "3作者资料",
         "删除",
         {"menu:MenuItem6", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 2), action(s.m, "wanglaisua"));
             authorPage(s.m)->authorGrid->setCurrentRow(0);
         },
         [](S &s) { authorPage(s.m)->wanglaidelExecute(); }},

        {"yonghushua",
         "4用户维护",
         "查看",
         {"page:TabSheet3", "code"},
         [](S &s) { s.show(tabSheet(s.m, 1), action(s.m, "htshua")); },
         [](S &s) { accountPage(s.m)->yonghushuaExecute(); }},
        {"RzBitBtn4/new",
         "4用户维护",
         "新增",
         {"save:RzBitBtn4", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 3), action(s.m, "yonghushua"));
             accountPage(s.m)->userNameEdit->setText(QStringLiteral("Wang"));
             accountPage(s.m)->passwordEdit->setText(QStringLiteral("wang"));
         },
         [](S &s) { accountPage(s.m)->RzBitBtn4Click(); }},
        {"yonghuedit",
         "4用户维护",
         "修改",
         {"menu:MenuItem11", "dclick:DBGridEh3", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 3), action(s.m, "yonghushua"));
             // The row of the second account, not the logged-in one, is made current.
             accountPage(s.m)->accountGrid->setCurrentRow(rowOf(accountPage(s.m)->accountGrid, s.other));
         },
         [](S &s) { accountPage(s.m)->yonghueditExecute(); }},
        {"RzBitBtn4/edit",
         "4用户维护",
         "修改",
         {"save:RzBitBtn4", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 3), action(s.m, "yonghushua"));
             // Edit mode on the second account makes the account save button act as modify.
             accountPage(s.m)->yonghue = true;
             accountPage(s.m)->yonghuid = s.other;
             accountPage(s.m)->userNameEdit->setText(QStringLiteral("Zhao2"));
         },
         [](S &s) { accountPage(s.m)->RzBitBtn4Click(); }},
        {"yonghdel",
         "4用户维护",
         "删除",
         {"menu:MenuItem10", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 3), action(s.m, "yonghushua"));
             accountPage(s.m)->accountGrid->setCurrentRow(rowOf(accountPage(s.m)->accountGrid, s.other));
         },
         [](S &s) { accountPage(s.m)->yonghdelExecute(); }},

        {"ht2shua",
         "5新增图书",
         "查看",
         {"page:TabSheet4", "code"},
         [](S &s) { s.show(tabSheet(s.m, 1), action(s.m, "htshua")); },
         [](S &s) { bookPage(s.m)->ht2shuaExecute(); }},
        {"hetongadd",
         "5新增图书",
         "新增",
         {"button:RzBitBtn5", "menu:N10", "menu:N9", "code"},
         [](S &s) { s.show(tabSheet(s.m, 1), action(s.m, "htshua")); },
         [](S &s) { named<BookCommands>(s.m, QStringLiteral("bookCommands"))->hetongaddExecute(); }},
        {"RzBitBtn2/new",
         "5新增图书",
         "新增",
         {"save:RzBitBtn2", "code"},
         [](S &s) {
             s.select(1);
             s.show(tabSheet(s.m, 4), action(s.m, "ht2shua"));
             bookPage(s.m)->titleEdit->setText(QStringLiteral("新书"));
             bookPage(s.m)->numberEdit->setText(QStringLiteral("B-1"));
         },
         [](S &s) { bookPage(s.m)->RzBitBtn2Click(); }},
        {"addfu",
         "5新增图书",
         "新增",
         {"button:RzBitBtn1", "menu:N13", "code"},
         withBook,
         [](S &s) { attachmentStrip(s.m)->addfuExecute(); }},
        {"fuadd",
         "5新增图书",
         "新增",
         {"menu:N12", "code"},
         withBook,
         [](S &s) { attachmentStrip(s.m)->fuaddExecute(); }},
        {"hetongedit",
         "5新增图书",
         "修改",
         {"menu:N21", "menu:MenuItem8", "dclick:DBGridEh4", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 4), action(s.m, "ht2shua"));
             s.listBooks(bookPage(s.m)->bookGrid);
             s.app->dialogs.answers = {Dialogs::Yes};
         },
         [](S &s) { named<BookCommands>(s.m, QStringLiteral("bookCommands"))->hetongeditExecute(); }},
        {"RzBitBtn2/edit",
         "5新增图书",
         "修改",
         {"save:RzBitBtn2", "code"},
         [](S &s) {
             s.select(1);
             s.show(tabSheet(s.m, 4), action(s.m, "ht2shua"));
             // Edit mode on the scene's book makes the book save button act as modify; the number
             // matches the book's own.
             programSession().editingExisting = true;
             programSession().currentBook = s.book;
             bookPage(s.m)->titleEdit->setText(QStringLiteral("改过的书名"));
             bookPage(s.m)->numberEdit->setText(QStringLiteral("B-0"));
         },
         [](S &s) { bookPage(s.m)->RzBitBtn2Click(); }},
        {"fuedit",
         "5新增图书",
         "修改",
         {"code"},
         withBook,
         [](S &s) { attachmentStrip(s.m)->fueditExecute(); }},
        {"ht2del",
         "5新增图书",
         "删除",
         {"menu:MenuItem5", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 4), action(s.m, "ht2shua"));
             s.listBooks(bookPage(s.m)->bookGrid);
             s.app->dialogs.answers = {Dialogs::Yes};
         },
         [](S &s) { bookPage(s.m)->ht2delExecute(); }},
        {"fudel",
         "5新增图书",
         "删除",
         {"menu:MenuItem9", "code"},
         withBook,
         [](S &s) { attachmentStrip(s.m)->fudelExecute(); }},
        {"yuedu",
         "5新增图书",
         "查看",
         {"menu:N28", "code"},
         withBook,
         [](S &s) { named<ReaderCommands>(s.m, QStringLiteral("readerCommands"))->yueduExecute(); }},

        {"quanxian",
         "6系统管理",
         "查看",
         {"page:TabSheet5", "code"},
         [](S &s) { s.show(tabSheet(s.m, 1), action(s.m, "htshua")); },
         [](S &s) { permissionPage(s.m)->quanxianExecute(); }},
        {"beifen",
         "6系统管理",
         "查看",
         {"menu:N22", "code"},
         [](S &) {},
         [](S &s) { named<BackupCommands>(s.m, QStringLiteral("backupCommands"))->backup(); }},
        {"daofenlei",
         "6系统管理",
         "新增",
         {"menu:N19", "code"},
         [](S &s) { s.app->dialogs.answers = {testData("workbooks/categories.xls")}; },
         [](S &s) {
             named<ImportExportCommands>(s.m, QStringLiteral("importExportCommands"))
                 ->importCategoriesFromWorkbook();
         }},
        {"RzButton1",
         "6系统管理",
         "修改",
         {"button:RzButton1", "code"},
         [](S &s) {
             s.show(tabSheet(s.m, 5), action(s.m, "quanxian"));
             // Choosing the other account and unticking a box gives the save something to store.
             if (!chooseInCombo(permissionPage(s.m)->accountBox, QStringLiteral("Zhao")))
                 qFatal("Zhao could not be chosen on the rights page");
             permissionPage(s.m)->deleteList->item(0)->setCheckState(Qt::Unchecked);
         },
         [](S &s) { permissionPage(s.m)->RzButton1Click(); }},
        {"huifu",
         "6系统管理",
         "修改",
         {"menu:N23", "code"},
         [](S &s) {
             // A backup is made, then a row added after it, so restoring it changes the table
             // visibly.
             exchange::backupDatabase(db(), s.app->folder.file("Zendok.bak"));
             db().ExecSQL(QStringLiteral("insert into wldw(mingchen) values('备份以后')"));
             s.app->dialogs.answers = {Dialogs::Yes};
         },
         [](S &s) { named<BackupCommands>(s.m, QStringLiteral("backupCommands"))->restore(); }},
        {"pldaochu",
         "2图书列表",
         "查看",
         {"menu:N27", "code"},
         [](S &) {},
         [](S &s) { s.m->findChild<BatchCommands *>(QStringLiteral("batchCommands"))->pldaochuExecute(); }},
        {"pldaoru",
         "5新增图书",
         "新增",
         {"menu:N26", "code"},
         [](S &) {},
         [](S &s) { s.m->findChild<BatchCommands *>(QStringLiteral("batchCommands"))->pldaoruExecute(); }},
        {"yasuo",
         "6系统管理",
         "修改",
         {"menu:N24", "code"},
         [](S &) {},
         [](S &s) { named<BackupCommands>(s.m, QStringLiteral("backupCommands"))->compact(); }},
        {"suoyin",
         "6系统管理",
         "修改",
         {"menu:N25", "code"},
         [](S &) {},
         [](S &s) { named<BackupCommands>(s.m, QStringLiteral("backupCommands"))->rebuildFullText(); }},
    };
    return table;
}

const Case *caseOf(const QString &command)
{
    // Linear search by command name; nullptr when the table has no case for it.
    for (const Case &c : cases())
        if (command == QLatin1String(c.command))
            return &c;
    return nullptr;
}
} // namespace

class TestRights : public QObject {
    Q_OBJECT

    // Reaches the command one way. Returns false when the way is closed to the user (disabled,
    // hidden), true when it was used.
    static bool reach(Scene &s, const Case &c, const QString &entry, bool expectOpen)
    {
        // "save:RzBitBtn2" splits into kind "save" and name "RzBitBtn2"; "code" and "tree-edit"
        // have an empty name.
        const QString kind = entry.section(u':', 0, 0);
        const QString name = entry.section(u':', 1);
        Tmain *m = s.m;
        bool open = true;
        if (kind == QStringLiteral("menu")) {
            auto *item = m->findChild<QAction *>(name);
            if (!item || item->parent() == m) // the item in its menu, not the action itself
                qFatal("no menu item %s", qPrintable(name));
            // The enabled state is read before triggering; Qt does not emit triggered for a
            // disabled action, so a closed item reaches nothing.
            open = item->isEnabled();
            item->trigger();
        } else if (kind == QStringLiteral("button") || kind == QStringLiteral("save")) {
            auto *button = m->findChild<QPushButton *>(name);
            if (!button)
                qFatal("no button %s", qPrintable(name));
            // A save way counts as open whether or not the button is enabled, since one button
            // serves two rights by its editor's mode; the caller then expects the handler itself
            // to refuse.
            open = button->isEnabled() || kind == QStringLiteral("save");
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (kind == QStringLiteral("page")) {
            QWidget *page = m->findChild<QWidget *>(name);
            // A page is open only if its tab is visible; choosing a hidden page anyway must not
            // make it current.
            open = pageControl(m)->isTabVisible(pageControl(m)->indexOf(page));
            pageControl(m)->setCurrentWidget(page);
            if (!expectOpen && pageControl(m)->currentWidget() == page)
                qWarning("a hidden page became the current one");
        } else if (kind == QStringLiteral("dclick")) {
            auto *grid = m->findChild<DBGridEh *>(name);
            // A double-click always counts as open and reaching the handler, so a grid with no
            // current row leaves nothing meaningful to test.
            if (!grid || grid->currentRow() < 0)
                qFatal("no row to double-click in %s", qPrintable(name));
            doubleClickRow(grid, grid->currentRow());
        } else if (kind == QStringLiteral("tree-edit")) {
            // F2 opens the inline editor only when edit triggers are set; if an editor opens, a
            // new caption is committed with Return.
            open = categoryTree(m)->editTriggers() != QAbstractItemView::NoEditTriggers;
            categoryTree(m)->setFocus();
            QTest::keyClick(categoryTree(m), Qt::Key_F2);
            if (QLineEdit *editor = treeEditor(m)) {
                editor->setText(QStringLiteral("改名"));
                QTest::keyClick(editor, Qt::Key_Return);
            }
        } else if (kind == QStringLiteral("tree-drop")) {
            // Open when dragging is enabled and the tree accepts drops; the drop handler runs only
            // when the right is held.
            open = categoryTree(m)->dragEnabled() &&
                   categoryTree(m)->dragDropMode() != QAbstractItemView::NoDragDrop;
            if (expectOpen)
                runGuarded([&] {
                    c.code(s);
                }); // a drag cannot be simulated headless; the drop handler is what it runs
        } else if (kind == QStringLiteral("code")) {
            runGuarded([&] { c.code(s); }); // as every connection runs a handler

        } else {
            qFatal("unknown entry %s", qPrintable(entry));
        }
        // Lets queued work from the trigger or click finish before the caller takes its
        // fingerprint.
        QCoreApplication::processEvents();
        return open;
    }

private Q_SLOTS:
    // The map names every action of the main window once, and nothing that does not exist.
    void mapCoversEveryCommand()
    {
        Scene s(AccountRights::all());
        QStringList names;
        for (const Rights::Command &c : Rights::commands())
            names << QLatin1String(c.name);
        // removeDuplicates returns how many it removed, so 0 means every command name in the map
        // is unique.
        QCOMPARE(names.removeDuplicates(), 0);
        for (QAction *action : s.m->actionList())
            QVERIFY2(names.contains(action->objectName()), qPrintable(action->objectName()));
        for (const QString &name : names) {
            // The part before "/" must name an existing object, e.g. "RzBitBtn3/new" needs the
            // control RzBitBtn3.
            const QString control = name.section(u'/', 0, 0);
            QVERIFY2(s.m->findChild<QObject *>(control), qPrintable(name));
            QVERIFY2(caseOf(name), qPrintable(QStringLiteral("no test case for ") + name));
        }
        // With every map name found in the table, equal counts leave no case without a command, as
        // long as case names do not repeat.
        QCOMPARE(cases().size(), names.size());
    }

    // One right removed at a time: the command is closed on every way to it, refuses when reached
    // anyway, and changes nothing; with the right given back, the same setup does change something.
    void commandNeedsItsRight_data()
    {
        QTest::addColumn<QString>("command");
        for (const Case &c : cases())
            QTest::newRow(c.command) << QString::fromLatin1(c.command);
    }
    void commandNeedsItsRight()
    {
        QFETCH(QString, command);
        const Case &c = *caseOf(command);
        // The map and the case table must agree on area and right, or the refusal text compared
        // below would be wrong.
        const std::optional<Rights::Command> mapped = Rights::command(command);
        QVERIFY(mapped);
        QCOMPARE(Rights::areaName(mapped->area), QString::fromUtf8(c.area));
        QCOMPARE(Rights::rightName(mapped->right), QString::fromUtf8(c.right));

        Scene s(allBut(areaOf(QString::fromUtf8(c.area)), rightOf(QString::fromUtf8(c.right))));
        // The session has to deny the command before any way is tried, or the ways below would
        // test nothing.
        QVERIFY(!programSession().hasRight(c.command));
        QVERIFY(action(s.m, "MenuItem1")->isEnabled()); // the own password can always be changed
        const QString expected = refusal(QString::fromUtf8(c.area), QString::fromUtf8(c.right));
        for (const QString &entry : c.entries) {
            // Each way starts from reset and a fresh setup, so an effect of one way cannot hide or
            // fake the effect of the next.
            s.reset();
            c.setup(s);
            // A setup that fails a check inside it ends the case instead of testing ways on a
            // broken state.
            if (QTest::currentTestFailed())
                return;
            const QStringList before = fingerprint(s.m, s.app.get());
            const bool open = reach(s, c, entry, false);
            // Closed ways stay silent; a way that reaches the handler gets the refusal in the error box.
            const bool handlerReached = entry.startsWith(QStringLiteral("code")) ||
                                        entry.startsWith(QStringLiteral("dclick")) ||
                                        (open && entry.startsWith(QStringLiteral("save")));
            // A way that is open must reach the handler and be refused there; e.g. a menu item
            // still enabled after "menu:N3" without the delete right fails here.
            QVERIFY2(!open || handlerReached, qPrintable(entry + QStringLiteral(" is open")));
            const QStringList after = fingerprint(s.m, s.app.get());
            if (after != before)
                qWarning("changed when reached by %s", qPrintable(entry));
            QCOMPARE(after, before);
            QStringList errors;
            for (const Dialogs::Shown &shown : s.app->dialogs.shown)
                errors << shown.kind + u' ' + shown.text;
            // A reached handler raises exactly one error box with the refusal; a closed way raises
            // none.
            QCOMPARE(errors,
                     handlerReached ? QStringList{QStringLiteral("error ") + expected} : QStringList{});
        }

        // The right given back (the same way a save of one's own rights applies them).
        QVERIFY(Rights::save(db(), s.account, AccountRights::all()) == Rights::SaveResult::Saved);
        programSession().reloadRights();
        s.m->applyRights();
        s.reset();
        c.setup(s);
        // Which page is current does not count: a page switch must also load the page's list.
        const QRegularExpression page(QStringLiteral("^page:"));
        QStringList before = fingerprint(s.m, s.app.get());
        before.removeIf([&](const QString &line) { return page.match(line).hasMatch(); });
        QVERIFY(reach(s, c, c.entries.first(), true));
        QCOMPARE(s.app->dialogs.texts().filter(QRegularExpression(QStringLiteral("^您没有"))), QStringList{});
        QStringList after = fingerprint(s.m, s.app.get());
        after.removeIf([&](const QString &line) { return page.match(line).hasMatch(); });
        QVERIFY2(after != before, "the command changed nothing even with its right");
    }

    // Pages without the view right are not shown, whichever way they are chosen; with no page at
    // all the page control itself is hidden.
    void hiddenPages()
    {
        AccountRights rights = AccountRights::all();
        // Without the view right on books and on accounts, tabs 0 and 2 hide; tabSheet numbers
        // from 1, so tabSheet(s.m, 2) is tab 1.
        rights.set(Area::Books, Right::View, false);
        rights.set(Area::Accounts, Right::View, false);
        Scene s(rights);
        QTabWidget *pages = pageControl(s.m);
        const QList<bool> shown{false, true, false, true, true};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(pages->isTabVisible(i), shown[i]);
        QCOMPARE(pages->currentWidget(), tabSheet(s.m, 2)); // the first page that may be shown
        QVERIFY(tabSheet(s.m, 2)->isVisible());
        // The rights page is made current, then a category click would send other pages to the
        // book list; the page must stay, the book grid stay unbound and no dialog appear.
        pageControl(s.m)->setCurrentWidget(tabSheet(s.m, 5));
        s.app->dialogs.shown.clear();
        // A click on the tree sends other pages to "图书列表", which this account may not see.
        s.select(1);
        QTest::mouseClick(categoryTree(s.m)->viewport(), Qt::LeftButton, {},
                          categoryTree(s.m)->visualRect(s.node(1)).center());
        QCOMPARE(pages->currentWidget(), tabSheet(s.m, 5));
        QVERIFY(!tabSheet(s.m, 1)->isVisible());
        QVERIFY(bookListPage(s.m)->bookGrid->dataSource() == nullptr);
        QCOMPARE(s.app->dialogs.shown.size(), 0);
    }
    void noRightAtAll()
    {
        Scene none(AccountRights::none());
        for (int i = 0; i < 5; ++i)
            QVERIFY(!pageControl(none.m)->isTabVisible(i));
        // With every tab hidden, the page control itself is not visible.
        QVERIFY(!pageControl(none.m)->isVisible());
        for (QAction *action : none.m->actionList())
            QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
        // The four save buttons are checked apart from the actions; they must be disabled too.
        for (QPushButton *button : {bookPage(none.m)->saveButton, authorPage(none.m)->saveButton,
                                    accountPage(none.m)->saveButton, permissionPage(none.m)->saveButton})
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    }

    // An account with no stored rights (the seeded one, or one added before rights existed) has every right.
    void noRowsMeansEveryRight_data()
    {
        QTest::addColumn<bool>("seeded");
        QTest::newRow("Admin") << true;
        QTest::newRow("added account") << false;
    }
    void noRowsMeansEveryRight()
    {
        QFETCH(bool, seeded);
        AppFixture app;
        app.start();
        const int account = seeded ? 1 : addAccount(QStringLiteral("Qian"), QStringLiteral("qian"));
        QVERIFY(seeded ? app.login() : app.login(QStringLiteral("Qian"), QStringLiteral("qian")));
        // No rows at all must load as every right, for the seeded Admin and for an account added
        // with addAccount alike.
        QCOMPARE(storedRows(account), QStringList{});
        QVERIFY(Rights::load(db(), account) == AccountRights::all());
        Tmain *m = mainWindow();
        for (QAction *action : m->actionList())
            QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
        for (QPushButton *button :
             {bookPage(m)->saveButton, authorPage(m)->saveButton, accountPage(m)->saveButton,
              permissionPage(m)->saveButton, bookListPage(m)->searchButton, bookListPage(m)->deleteButton})
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        for (int i = 0; i < 5; ++i)
            QVERIFY(pageControl(m)->isTabVisible(i));
        // Every right also opens the tree: moves by drag and renames by edit triggers.
        QCOMPARE(categoryTree(m)->dragDropMode(), QAbstractItemView::InternalMove);
        QVERIFY(categoryTree(m)->editTriggers() != QAbstractItemView::NoEditTriggers);
        // The page shows all 20 boxes ticked for it.
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        QVERIFY(chooseInCombo(permissionPage(m)->accountBox,
                              seeded ? QStringLiteral("Admin") : QStringLiteral("Qian")));
        QCOMPARE(permissionPage(m)->accountBox->currentData().toInt(), account);
        QCOMPARE(ticks(m), QStringList(5, QStringLiteral("1111")));
    }

    // Once an account has rows, an area without a row grants nothing; unknown areas are ignored.
    void partialRowsGrantOnlyWhatTheySay()
    {
        AppFixture app;
        app.start();
        // The inserted rows give the seeded account view and modify in area 3 and every right in
        // area 9; rows without a column list follow the table's own column order.
        db().ExecSQL(QStringLiteral("insert into quanxian values(1, 3, 1, 0, 1, 0)"));
        db().ExecSQL(QStringLiteral("insert into quanxian values(1, 9, 1, 1, 1, 1)"));
        const AccountRights rights = Rights::load(db(), 1);
        // Only area 3 (authors) holds rights, view and modify; area 9 is ignored and the areas
        // with no row grant nothing now that rows exist.
        for (Area area : Rights::Areas)
            for (int r = 0; r < 4; ++r)
                QCOMPARE(rights.stored(area, Right(r)), area == Area::Authors && (r == 0 || r == 2));
        // The view right opens an area: modify without view allows nothing.
        AccountRights noView = AccountRights::all();
        noView.set(Area::NewBooks, Right::View, false);
        QVERIFY(noView.stored(Area::NewBooks, Right::Modify));
        QVERIFY(!noView.allows(Area::NewBooks, Right::Modify));
    }

    // Choosing an account or "读入权限" shows its stored rights; "全选" ticks all 20.
    void pageLoadsAndSelectsAll()
    {
        AppFixture app;
        app.start();
        const int zhao = addAccount(QStringLiteral("Zhao"), QStringLiteral("zhao"));
        // One pattern row per area in page order, each in the column order view, add, modify,
        // delete.
        const QStringList pattern{"1010", "1100", "0111", "1001", "0000"};
        AccountRights rights = AccountRights::none();
        for (int i = 0; i < 5; ++i)
            for (int r = 0; r < 4; ++r)
                rights.set(Rights::Areas[i], Right(r), pattern[i][r] == u'1');
        QVERIFY(Rights::save(db(), zhao, rights) == Rights::SaveResult::Saved);
        QVERIFY(app.login());
        Tmain *m = mainWindow();
        app.dialogs.shown.clear();

        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        // Two accounts: the seeded Admin, chosen by default, and Zhao.
        QCOMPARE(permissionPage(m)->accountBox->count(), 2);
        QCOMPARE(permissionPage(m)->accountBox->currentData().toInt(), 1);
        QCOMPARE(ticks(m), QStringList(5, QStringLiteral("1111"))); // Admin: no rows
        QVERIFY(chooseInCombo(permissionPage(m)->accountBox, QStringLiteral("Zhao")));
        QCOMPARE(permissionPage(m)->accountBox->currentData().toInt(), zhao);
        QCOMPARE(ticks(m), pattern);

        setTicks(m, {"1111", "0000", "0000", "0000", "0000"});
        // After the boxes are changed by hand, the read button brings back the stored pattern.
        QTest::mouseClick(permissionPage(m)->readButton,
                          Qt::LeftButton); // 读入权限: the stored rights again
        QCOMPARE(ticks(m), pattern);

        QTest::mouseClick(permissionPage(m)->selectAllButton, Qt::LeftButton); // 全选
        QCOMPARE(ticks(m), QStringList(5, QStringLiteral("1111")));
        // Selecting all only ticks the boxes; the stored rows keep the pattern until a save.
        QCOMPARE(storedRows(zhao), (QStringList{"2:1010", "3:1100", "4:0111", "5:1001", "6:0000"}));
        QCOMPARE(app.dialogs.shown.size(), 0);

        // Leaving and coming back rebuilds the page for the same account, from the table.
        pageControl(m)->setCurrentWidget(tabSheet(m, 1));
        // Returning to the page must show the same account and reload its boxes from the table.
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        QCOMPARE(permissionPage(m)->accountBox->currentData().toInt(), zhao);
        QCOMPARE(ticks(m), pattern);
    }

    // "保存权限" stores the 20 boxes of the chosen account and says so; the account's own rights
    // apply at once.
    void saveStoresAndSaysSo()
    {
        AppFixture app;
        app.start();
        const int zhao = addAccount(QStringLiteral("Zhao"), QStringLiteral("zhao"));
        QVERIFY(app.login());
        Tmain *m = mainWindow();
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        QVERIFY(chooseInCombo(permissionPage(m)->accountBox, QStringLiteral("Zhao")));
        QCOMPARE(permissionPage(m)->accountBox->currentData().toInt(), zhao);
        const QStringList pattern{"1000", "1111", "0000", "1110", "1010"};
        setTicks(m, pattern);
        app.dialogs.shown.clear();
        QTest::mouseClick(permissionPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(app.dialogs.texts(), QStringList{QStringLiteral("“Zhao”的权限保存成功！")});
        QCOMPARE(storedRows(zhao), (QStringList{"2:1000", "3:1111", "4:0000", "5:1110", "6:1010"}));
        QCOMPARE(storedRows(1), QStringList{});
        // Saving Zhao's rows must not touch the logged-in session: the author delete action stays
        // enabled.
        QVERIFY(action(m, "wanglaidel")->isEnabled()); // Zhao's rights are not the logged-in account's

        // Saved again: the rows are replaced, not added to.
        setTicks(m, QStringList(5, QStringLiteral("0000")));
        QTest::mouseClick(permissionPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(storedRows(zhao), (QStringList{"2:0000", "3:0000", "4:0000", "5:0000", "6:0000"}));

        // Admin takes away its own delete right on authors: the command closes at once.
        QVERIFY(chooseInCombo(permissionPage(m)->accountBox, QStringLiteral("Admin")));
        QCOMPARE(permissionPage(m)->accountBox->currentData().toInt(), 1);
        // Item 1 of the delete list is the authors row; saving one's own rights applies them to
        // the session at once.
        permissionPage(m)->deleteList->item(1)->setCheckState(Qt::Unchecked);
        app.dialogs.shown.clear();
        QTest::mouseClick(permissionPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(app.dialogs.texts(), QStringList{QStringLiteral("“Admin”的权限保存成功！")});
        QVERIFY(!action(m, "wanglaidel")->isEnabled());
        // The menu item bound to the action closes together with it.
        QVERIFY(!m->findChild<QAction *>(QStringLiteral("MenuItem6"))->isEnabled());
        QVERIFY(action(m, "wldwedit")->isEnabled());
    }

    // Nobody locks everyone out: the last account that may save rights keeps that right, and
    // cannot be deleted.
    void lastAdministratorGuard_data()
    {
        // The area-6 boxes of the other account, in the column order view, add, modify, delete;
        // "none" leaves it without rows, which counts as every right.
        QTest::addColumn<QString>(
            "otherRights");                     // the area-6 row of the other account, or "none" for no rows
        QTest::addColumn<QString>("adminRow6"); // what Admin's row "6系统管理" is set to
        QTest::addColumn<bool>("refused");
        // Refused only when Admin would lose view or modify on 6系统管理 while no other account holds
        // both: "1000" drops modify and is refused, "1010" keeps both and is saved.
        QTest::newRow("alone, modify unticked") << "0000"
                                                << "1000" << true;
        QTest::newRow("alone, view unticked") << "0000"
                                              << "0110" << true;
        QTest::newRow("alone, add and delete unticked") << "0000"
                                                        << "1010" << false;
        QTest::newRow("other account without rows") << "none"
                                                    << "0000" << false;
        // An other account with "1010" holds view and modify, so Admin may drop all four; one with
        // only view ("1000") or only modify ("0010") does not count.
        QTest::newRow("other account an administrator") << "1010"
                                                        << "0000" << false;
        QTest::newRow("other account may view only") << "1000"
                                                     << "0000" << true;
        QTest::newRow("other account modify without view") << "0010"
                                                           << "0000" << true;
    }
    void lastAdministratorGuard()
    {
        QFETCH(QString, otherRights);
        QFETCH(QString, adminRow6);
        QFETCH(bool, refused);
        AppFixture app;
        app.start();
        const int zhao = addAccount(QStringLiteral("Zhao"), QStringLiteral("zhao"));
        if (otherRights != QStringLiteral("none")) {
            // Every other area stays fully granted; only the area-6 row follows otherRights.
            AccountRights rights = AccountRights::all();
            for (int r = 0; r < 4; ++r)
                rights.set(Area::System, Right(r), otherRights[r] == u'1');
            QVERIFY(Rights::save(db(), zhao, rights) == Rights::SaveResult::Saved);
        }
        QVERIFY(app.login());
        Tmain *m = mainWindow();
        const QStringList zhaoBefore = storedRows(zhao);

        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        QVERIFY(chooseInCombo(permissionPage(m)->accountBox, QStringLiteral("Admin")));
        QCOMPARE(permissionPage(m)->accountBox->currentData().toInt(), 1);
        setTicks(m, {"1111", "1111", "1111", "1111", adminRow6});
        app.dialogs.shown.clear();
        QTest::mouseClick(permissionPage(m)->saveButton, Qt::LeftButton);
        // Exactly one box either way: the warning or the success message.
        QCOMPARE(app.dialogs.shown.size(), 1);
        if (refused) {
            QVERIFY(app.dialogs.shown.first().icon == Dialogs::Icon::Warning);
            QCOMPARE(app.dialogs.lastText(),
                     QStringLiteral(
                         "“Admin”是最后一个可以设置权限的用户，不能取消它在“6系统管理”的查看或修改权限，"
                         "否则没有人能再设置权限。权限没有保存。"));
            // A refused save stores nothing, so Admin keeps no rows, i.e. every right, and its
            // rights tab and save button stay open.
            QCOMPARE(storedRows(1), QStringList{});
            QVERIFY(permissionPage(m)->saveButton->isEnabled());
            QVERIFY(pageControl(m)->isTabVisible(4));
        } else {
            QCOMPARE(app.dialogs.lastText(), QStringLiteral("“Admin”的权限保存成功！"));
            QCOMPARE(storedRows(1).last(), QStringLiteral("6:") + adminRow6);
            // The save applies at once to Admin's own session, so the save button stays enabled
            // only if Admin's row keeps view and modify.
            QCOMPARE(permissionPage(m)->saveButton->isEnabled(),
                     adminRow6 == QStringLiteral("1010") || adminRow6 == QStringLiteral("1111"));
        }
        // The other account's rows are never touched by Admin's save, refused or not.
        QCOMPARE(storedRows(zhao), zhaoBefore);
    }

    // Deleting accounts: the last one that may save rights stays; deleting another drops its rows.
    void lastAdministratorCannotBeDeleted()
    {
        AppFixture app;
        app.start();
        const int zhao = addAccount(QStringLiteral("Zhao"), QStringLiteral("zhao"));
        // Zhao lacks modify on 6系统管理, so Admin is the only account that may save rights.
        QVERIFY(Rights::save(db(), zhao, allBut(Area::System, Right::Modify)) == Rights::SaveResult::Saved);
        QVERIFY(app.login());
        Tmain *m = mainWindow();
        pageControl(m)->setCurrentWidget(tabSheet(m, 3));
        QAction *remove = menu(m, "PopupMenu4")->findChild<QAction *>(QStringLiteral("MenuItem10"));
        QVERIFY(remove);

        app.dialogs.shown.clear();
        accountPage(m)->accountGrid->setCurrentRow(rowOf(accountPage(m)->accountGrid, 1));
        remove->trigger();
        QCOMPARE(app.dialogs.texts(),
                 QStringList{
                     QStringLiteral("这是最后一个可以设置权限的用户（“6系统管理”的修改权限），不能删除。")});
        // The refused delete leaves both accounts in the table.
        QCOMPARE(db().ExecSQLScalar(QStringLiteral("select count(*) from user")).toInt(), 2);

        app.dialogs.shown.clear();
        accountPage(m)->accountGrid->setCurrentRow(rowOf(accountPage(m)->accountGrid, zhao));
        remove->trigger();
        QCOMPARE(app.dialogs.texts(), QStringList{QStringLiteral("用户删除成功！")});
        QCOMPARE(db().ExecSQLScalar(QStringLiteral("select count(*) from user")).toInt(), 1);
        // Deleting an account also drops its rights rows.
        QCOMPARE(storedRows(zhao), QStringList{});

        // Alone now: the last account cannot be deleted either, so someone can always log in.
        app.dialogs.shown.clear();
        accountPage(m)->accountGrid->setCurrentRow(rowOf(accountPage(m)->accountGrid, 1));
        remove->trigger();
        // With one account left the delete is refused again; only the count of boxes is checked,
        // not their text.
        QCOMPARE(app.dialogs.shown.size(), 1);
        QCOMPARE(db().ExecSQLScalar(QStringLiteral("select count(*) from user")).toInt(), 1);
    }

    // The page keeps its controls inside it, apart and whole, from the window's least size to a large
    // one, with an account name far longer than the box; with room to spare its lists grow.
    void permissionPageFitsTheWindow()
    {
        AppFixture app;
        app.start();
        // Sixty repeated characters plus two make a name far wider than the account box.
        const QString longName = QString(60, u'长') + QStringLiteral("用户");
        addAccount(longName, QStringLiteral("x"));
        QVERIFY(app.login());
        Tmain *m = mainWindow();
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        PermissionPage *page = permissionPage(m);
        QVERIFY(chooseInCombo(page->accountBox, longName));
        // The 1x1 size is held at the window's minimum size by Qt, so the first case checks the
        // least layout.
        const QList<std::pair<const char *, QSize>> sizes{
            {"least", QSize(1, 1)}, {"1400x900 at 150 %", QSize(933, 570)}, {"1600x1000", QSize(1600, 960)}};
        QList<int> listWidths;
        for (const auto &[name, size] : sizes) {
            m->resize(size);
            // misplacedControls returns an empty string when every control sits inside the page,
            // apart and whole; QTRY waits for the layout after each resize.
            QTRY_COMPARE(misplacedControls(page), QString());
            QVERIFY2(page->width() >= page->minimumSizeHint().width(), name);
            QVERIFY2(page->height() >= page->minimumSizeHint().height(), name);
            // The width of two lists is recorded per size; the last, largest size must give more
            // than the least one.
            listWidths << page->viewList->width() + page->deleteList->width();
            // Screenshots are saved only when the screenshot directory variable is set.
            if (qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR"))
                m->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") +
                               QStringLiteral("/permissions-%1.png").arg(QLatin1String(name)));
        }
        QVERIFY(QRect(QPoint(0, 0), m->size()).contains(QRect(page->mapTo(m, QPoint(0, 0)), page->size())));
        QVERIFY(listWidths.last() > listWidths.first());
    }

    // A rights save for an account deleted meanwhile stores nothing.
    void saveForDeletedAccount()
    {
        AppFixture app;
        app.start();
        const int zhao = addAccount(QStringLiteral("Zhao"), QStringLiteral("zhao"));
        QVERIFY(app.login());
        Tmain *m = mainWindow();
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        QVERIFY(chooseInCombo(permissionPage(m)->accountBox, QStringLiteral("Zhao")));
        QCOMPARE(permissionPage(m)->accountBox->currentData().toInt(), zhao);
        // The account is deleted behind the page's back, after it was chosen in the box.
        db().ExecSQL(QStringLiteral("delete from user where Id = ?"), {zhao});
        app.dialogs.shown.clear();
        QTest::mouseClick(permissionPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(app.dialogs.texts(), QStringList{QStringLiteral("用户“Zhao”已不存在，权限没有保存。")});
        QCOMPARE(storedRows(zhao), QStringList{});
    }

    // A file made before rights existed (the five tables only) opens, gets the table and works.
    void olderDatabaseWithoutTheTable()
    {
        AppFixture app;
        {
            // The file is built in a block so its connection closes before the program opens it;
            // it holds only the statements of DataFile::createStatements and three rows.
            FDConnection old;
            old.Params.Add(QStringLiteral("Database=Zendok.db"));
            old.Params.Add(QStringLiteral("Password=") + Settings::databaseKey());
            for (const QString &statement : DataFile::createStatements())
                old.ExecSQL(statement);
            old.ExecSQL(QStringLiteral("insert into hetongfenname(PID, CAPTION) values(0, '旧分类')"));
            old.ExecSQL(QStringLiteral("insert into user(yonghu, zhiwei, passw) values('Old', '', ?)"),
                        {PasswordHash::hash(QStringLiteral("old"))});
            old.ExecSQL(QStringLiteral("insert into wldw(mingchen) values('旧作者')"));
            // A file without the rights table loads as every right and counts its single account
            // as able to save rights.
            QVERIFY(Rights::load(old, 1) == AccountRights::all());
            QCOMPARE(Rights::administratorCount(old), 1);
        }
        app.start();
        QCOMPARE(app.dialogs.shown.size(), 0); // no first-start message: the file was there
        QCOMPARE(
            db().ExecSQLScalar(QStringLiteral("select count(*) from sqlite_master where name = 'quanxian'"))
                .toInt(),
            1);
        // Opening the file adds the rights table, empty, so the old account keeps every right.
        QCOMPARE(db().ExecSQLScalar(QStringLiteral("select count(*) from quanxian")).toInt(), 0);
        QVERIFY(app.login(QStringLiteral("Old"), QStringLiteral("old")));
        Tmain *m = mainWindow();
        for (QAction *action : m->actionList())
            QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
        QVERIFY(waitForTree());
        QVERIFY(categoryTree(m)->indexOf(1).isValid());
        pageControl(m)->setCurrentWidget(tabSheet(m, 2));
        QCOMPARE(authorPage(m)->authorGrid->model()->rowCount(), 1);
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        QCOMPARE(ticks(m), QStringList(5, QStringLiteral("1111")));
        // The area-6 row keeps view and modify so the guard allows the save; five rows are stored.
        setTicks(m, {"1111", "1111", "1111", "1111", "1010"});
        QTest::mouseClick(permissionPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(storedRows(1).size(), 5);
    }

    // Restoring a backup made before rights existed: the table comes back when rights are saved.
    void saveAfterTheTableIsGone()
    {
        AppFixture app;
        app.start();
        QVERIFY(app.login());
        // The table is dropped after login to stand for a restored older backup; loading still
        // yields every right.
        db().ExecSQL(QStringLiteral("drop table quanxian"));
        QVERIFY(Rights::load(db(), 1) == AccountRights::all());
        Tmain *m = mainWindow();
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        setTicks(m, {"1111", "1111", "1111", "1111", "1111"});
        app.dialogs.shown.clear();
        QTest::mouseClick(permissionPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(app.dialogs.texts(), QStringList{QStringLiteral("“Admin”的权限保存成功！")});
        QCOMPARE(storedRows(1).size(), 5);
    }

    // An account added on "用户列表" starts with no right, whoever adds it, also in a file where no
    // rights were ever stored; the accounts that were there keep every right.
    void newAccountStartsWithNoRight_data()
    {
        QTest::addColumn<QString>("creator");
        QTest::newRow("an account that may only add accounts") << "limited";
        QTest::newRow("Admin, no rights stored yet") << "empty";
        QTest::newRow("Admin, rights table gone (older backup restored)") << "missing";
    }
    void newAccountStartsWithNoRight()
    {
        QFETCH(QString, creator);
        AppFixture app;
        app.start();
        // Added before anything else and with no rows, Zhao keeps every right through the whole
        // test.
        addAccount(QStringLiteral("Zhao"), QStringLiteral("zhao")); // added before: no rows
        QString name = QStringLiteral("Admin"), password = QStringLiteral("580917");
        if (creator == QStringLiteral("limited")) {
            AccountRights rights = AccountRights::none();
            rights.set(Area::Accounts, Right::View, true);
            rights.set(Area::Accounts, Right::Add, true);
            QVERIFY(Rights::save(db(), addAccount(QStringLiteral("Lin"), QStringLiteral("lin")), rights) ==
                    Rights::SaveResult::Saved);
            name = QStringLiteral("Lin");
            password = QStringLiteral("lin");
        }
        const int rowsBefore = db().ExecSQLScalar(QStringLiteral("select count(*) from quanxian")).toInt();
        // Only the limited creator has rows, five of them, one per area.
        QCOMPARE(rowsBefore, creator == QStringLiteral("limited") ? 5 : 0);
        QVERIFY(app.login(name, password));
        // The table is dropped after login, so the session logged in with rights read from a file
        // that still had it.
        if (creator == QStringLiteral("missing"))
            db().ExecSQL(QStringLiteral("drop table quanxian"));
        Tmain *m = mainWindow();
        pageControl(m)->setCurrentWidget(tabSheet(m, 3));
        action(m, "yonghushua")->trigger();
        // keyClicks types into the fields as a user would, so the editor's own text handling runs.
        QTest::keyClicks(accountPage(m)->userNameEdit, QStringLiteral("Wang"));
        QTest::keyClicks(accountPage(m)->passwordEdit, QStringLiteral("wang"));
        app.dialogs.shown.clear();
        QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        // A successful add shows no dialog at all.
        QCOMPARE(app.dialogs.texts(), QStringList{});
        const int wang =
            db().ExecSQLScalar(QStringLiteral("select Id from user where yonghu = 'Wang'")).toInt();
        QVERIFY(wang > 0);
        QVERIFY(
            db().ExecSQLScalar(QStringLiteral("select count(*) from sqlite_master where name = 'quanxian'"))
                .toInt());
        // The new account gets five all-zero rows, and in the "missing" case the table is
        // recreated for them.
        QCOMPARE(storedRows(wang), (QStringList{"2:0000", "3:0000", "4:0000", "5:0000", "6:0000"}));

        // The new account logs in and may do nothing: no page, no 保存权限, no 恢复备份.
        QVERIFY(loginAtNextStart(app, QStringLiteral("Wang"), QStringLiteral("wang")));
        m = mainWindow();
        QVERIFY(!pageControl(m)->isVisible());
        QVERIFY(!permissionPage(m)->saveButton->isEnabled());
        QAction *restore = menu(m, "N20")->findChild<QAction *>(QStringLiteral("N23"));
        QVERIFY(restore);
        QVERIFY(!restore->isEnabled());
        for (QAction *action : m->actionList())
            QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));

        // The accounts that were there still have every right.
        for (const auto &[old, oldPassword] :
             {std::pair{QStringLiteral("Zhao"), QStringLiteral("zhao")},
              std::pair{QStringLiteral("Admin"), QStringLiteral("580917")}}) {
            QVERIFY(loginAtNextStart(app, old, oldPassword));
            for (QAction *action : mainWindow()->actionList())
                QVERIFY2(action->isEnabled(), qPrintable(old + u' ' + action->objectName()));
        }
    }

    // "保存权限" never gives a right that the account saving lacks, to itself or to others, and
    // leaves alone an account that holds rights it lacks.
    void saveGrantsNoMoreThanTheSaverHolds_data()
    {
        QTest::addColumn<QString>("account");
        // "1,3" is the authors row, delete column, using the row and column indexes of boxes.
        QTest::addColumn<QStringList>("clicks"); // "row,column" of the boxes clicked, or "全选"
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("rows"); // stored afterwards
        // Zhao starts with all-zero rows, which a refused save leaves as they are.
        const QStringList none{"2:0000", "3:0000", "4:0000", "5:0000", "6:0000"};
        // The saver lacks author delete and system add. Ticking author view and delete for Zhao
        // names only delete, the one right the saver lacks.
        QTest::newRow("a right it lacks to another")
            << "Zhao" << QStringList{"1,0", "1,3"}
            << "您自己没有这些权限，不能授予“Zhao”：“3作者资料”的删除。权限没有保存。" << none;
        // Ticking system add for itself is refused, and Lin keeps its stored rows: "3:1110" and
        // "6:1011".
        QTest::newRow("a right it lacks to itself")
            << "Lin" << QStringList{"4,1"}
            << "您自己没有这些权限，不能授予“Lin”：“6系统管理”的新增。权限没有保存。"
            << QStringList{"2:1111", "3:1110", "4:1111", "5:1111", "6:1011"};
        QTest::newRow("every right to another")
            << "Zhao" << QStringList{"全选"}
            << "您自己没有这些权限，不能授予“Zhao”：“3作者资料”的删除；“6系统管理”的新增。权限没有保存。"
            << none;
        // Author view and modify are both held by the saver, so the save stores "3:1010".
        QTest::newRow("rights it holds") << "Zhao" << QStringList{"1,0", "1,2"} << "“Zhao”的权限保存成功！"
                                         << QStringList{"2:0000", "3:1010", "4:0000", "5:0000", "6:0000"};
        // Admin has no rows, i.e. every right, so any change to it is refused naming the rights
        // the saver lacks, and Admin stays without rows.
        QTest::newRow("taking rights from an account above it")
            << "Admin" << QStringList{"0,0"}
            << "“Admin”拥有您没有的权限（“3作者资料”的删除；“6系统管理”的新增），您不能更改它的权限。权限没有"
               "保存。"
            << QStringList{};
    }
    void saveGrantsNoMoreThanTheSaverHolds()
    {
        QFETCH(QString, account);
        QFETCH(QStringList, clicks);
        QFETCH(QString, message);
        QFETCH(QStringList, rows);
        AccountRights rights = allBut(Area::Authors, Right::Delete);
        rights.set(Area::System, Right::Add, false);
        Scene s(rights);
        // Zhao gets all-zero rows so it starts below the saver.
        QVERIFY(Rights::save(db(), s.other, AccountRights::none()) == Rights::SaveResult::Saved);
        const int id = account == QStringLiteral("Zhao")  ? s.other
                       : account == QStringLiteral("Lin") ? s.account
                                                          : 1;
        Tmain *m = s.m;
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        QVERIFY(chooseInCombo(permissionPage(m)->accountBox, account));
        QCOMPARE(permissionPage(m)->accountBox->currentData().toInt(), id);
        for (const QString &click : clicks) {
            if (click == QStringLiteral("全选")) {
                QTest::mouseClick(permissionPage(m)->selectAllButton, Qt::LeftButton);
                continue;
            }
            const int row = click.section(u',', 0, 0).toInt();
            const int column = click.section(u',', 1).toInt();
            const Qt::CheckState before = boxes(m)[column]->item(row)->checkState();
            clickBox(boxes(m)[column], row);
            // The real click must have flipped the box, or the case would test an unchanged page.
            QVERIFY(boxes(m)[column]->item(row)->checkState() != before);
        }
        s.app->dialogs.shown.clear();
        QTest::mouseClick(permissionPage(m)->saveButton, Qt::LeftButton);
        QCOMPARE(s.app->dialogs.texts(), QStringList{message});
        QCOMPARE(storedRows(id), rows);
        // Its own session is unchanged: still no import of categories.
        QVERIFY(!action(m, "daofenlei")->isEnabled());
    }

    // The modify and delete rights of "4用户维护" do not reach an account that holds rights the
    // account at work lacks: its password could be set and its rights used.
    void accountAboveCannotBeChanged_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("change");  // "password", "post" or "delete"
        QTest::addColumn<QString>("refusal"); // empty: the change is made
        // The refusal names the rights the acting account lacks, the verb of the change, and for
        // saves that the account was not saved.
        const QString above = QStringLiteral("这个用户拥有您没有的权限（%1），您不能%2它。%3");
        const QString edit = QStringLiteral("修改"), notSaved = QStringLiteral("用户没有保存。");
        // The acting account holds only area 4, so everything outside area 4 is what it lacks.
        const QString everything =
            QStringLiteral("“2图书列表”的查看、新增、修改、删除；“3作者资料”的查看、新增、修改、删除；"
                           "“5新增图书”的查看、新增、修改、删除；“6系统管理”的查看、新增、修改、删除");
        QTest::newRow("Admin's password") << "Admin"
                                          << "password" << above.arg(everything, edit, notSaved);
        QTest::newRow("an administrator's post") << "Zhao"
                                                 << "post" << above.arg(everything, edit, notSaved);
        QTest::newRow("deleting an administrator")
            << "Zhao"
            << "delete" << above.arg(everything, QStringLiteral("删除"), QString());
        // Qian holds only view on area 4, less than the acting account, so its password may be
        // changed.
        QTest::newRow("an account with less, password") << "Qian"
                                                        << "password" << QString();
    }
    void accountAboveCannotBeChanged()
    {
        QFETCH(QString, account);
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        AccountRights rights = AccountRights::none();
        for (int r = 0; r < 4; ++r)
            rights.set(Area::Accounts, Right(r), true);
        Scene s(rights);
        // Zhao gets every right, and Admin has no rows, so both stand above the acting account.
        QVERIFY(Rights::save(db(), s.other, AccountRights::all()) == Rights::SaveResult::Saved);
        AccountRights little = AccountRights::none();
        little.set(Area::Accounts, Right::View, true);
        const int qian = addAccount(QStringLiteral("Qian"), QStringLiteral("qian"));
        QVERIFY(Rights::save(db(), qian, little) == Rights::SaveResult::Saved);
        const int id = account == QStringLiteral("Admin")  ? 1
                       : account == QStringLiteral("Zhao") ? s.other
                                                           : qian;
        const QString hash = storedHash(id);
        const auto post = [id] {
            return db()
                .ExecSQLScalar(QStringLiteral("select zhiwei from user where Id = ?"), {id})
                .toString();
        };
        const QString postBefore = post();

        Tmain *m = s.m;
        s.show(tabSheet(m, 3), action(m, "yonghushua"));
        const int row = rowOf(accountPage(m)->accountGrid, id);
        QVERIFY(row >= 0);
        // A double-click opens the account in edit mode, which is what a save or delete then acts
        // on.
        doubleClickRow(accountPage(m)->accountGrid, row);
        QVERIFY(accountPage(m)->yonghue);
        QCOMPARE(accountPage(m)->userNameEdit->text(), account);
        s.app->dialogs.shown.clear();
        if (change == QStringLiteral("delete")) {
            QAction *remove = menu(m, "PopupMenu4")->findChild<QAction *>(QStringLiteral("MenuItem10"));
            QVERIFY(remove);
            remove->trigger();
        } else {
            // One "x" is typed into the password or post field; a successful password change must
            // then verify exactly "x".
            QTest::keyClicks(change == QStringLiteral("password") ? accountPage(m)->passwordEdit
                                                                  : accountPage(m)->postEdit,
                             QStringLiteral("x"));
            QTest::mouseClick(accountPage(m)->saveButton, Qt::LeftButton);
        }
        if (refusal.isEmpty()) {
            QCOMPARE(s.app->dialogs.texts(), QStringList{});
            // For a permitted change the stored hash now verifies "x".
            QVERIFY(PasswordHash::verify(storedHash(id), QStringLiteral("x")));
            return;
        }
        QCOMPARE(s.app->dialogs.texts(), QStringList{refusal});
        QVERIFY(s.app->dialogs.shown.first().icon == Dialogs::Icon::Warning);
        // A refused change keeps both the password hash and the post as they were.
        QCOMPARE(storedHash(id), hash);
        QCOMPARE(post(), postBefore);
        QVERIFY(accountPage(m)->yonghue); // a refused save leaves the editor as it was
        // It still logs in with its own password.
        const QString password =
            account == QStringLiteral("Admin") ? QStringLiteral("580917") : account.toLower();
        // Admin logs in with the seeded password, the others with their lower-cased names as given
        // by addAccount.
        QVERIFY(loginAtNextStart(*s.app, account, password));
    }

    // An account without any right still changes its own password.
    void ownPasswordWithoutRights()
    {
        Scene s(AccountRights::none());
        // MenuItem1 stays enabled with no rights at all, and its window changes the own password.
        QVERIFY(action(s.m, "MenuItem1")->isEnabled());
        action(s.m, "MenuItem1")->trigger();
        Tpassedit *w = passwordWindow();
        QVERIFY(w->isVisible());
        w->Edit1->setText(QStringLiteral("lin"));
        w->Edit2->setText(QStringLiteral("neu"));
        w->Edit3->setText(QStringLiteral("neu"));
        s.app->dialogs.shown.clear();
        QTest::mouseClick(w->Button2, Qt::LeftButton);
        QCOMPARE(s.app->dialogs.texts(), QStringList{QStringLiteral("密码修改成功")});
        // The new hash is read back for the scene's account itself, which was logged in with
        // "lin".
        const QString stored =
            db().ExecSQLScalar(QStringLiteral("select passw from user where Id = ?"), {s.account}).toString();
        QVERIFY(PasswordHash::verify(stored, QStringLiteral("neu")));
    }
};

QTEST_MAIN(TestRights)
#include "tst_rights.moc"
