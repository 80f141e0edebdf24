/*
 * Drives the whole main window through the AppFixture harness, finding widgets and actions by
 * object name. Each TestMainWindow test gets a fresh fixture, started and logged in by init and
 * dropped by cleanup. The tests check menus and actions in order, page switching and refreshes,
 * keys against account rights, layout on small and large windows, the layout remembered across
 * restarts, and exit. Helpers at the top turn a menu into "name=caption" entries, insert accounts
 * straight into the database, build a rights set with chosen rights withheld, and restart the
 * program with a login through loginAtNextStart. main runs TestMainWindow and then
 * TestUserScratchFolder in one QApplication.
 */
#include "app/AboutWindow.h"
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStrip.h"
#include "authors/AuthorPage.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "platform/DBGridEh.h"
#include "security/PasswordHash.h"
#include "session/Rights.h"
#include "support/TestSupport.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"
#include "users/AccountPage.h"
#include "users/Formpassedit.h"
#include "widgets/GradientPanel.h"
#include "widgets/WebBadge.h"

#include <QAction>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace {
// A caption as it reads on screen: without the access key's "(&B)".
QString withoutMnemonic(const QString &text)
{
    // The pattern is anchored at the end and takes one uppercase letter: "图书管理(&B)" becomes
    // "图书管理", while "(&b)" or a key in the middle stays. The expression is static, so it is
    // compiled only once.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&[A-Z]\\)$"));
    return QString(text).remove(mnemonic);
}

QStringList itemNames(QMenu *menu)
{
    QStringList names;
    for (QAction *a : menu->actions())
        names.append(a->isSeparator() ? QStringLiteral("-")
                                      : a->objectName() + u'=' + withoutMnemonic(a->text()));
    return names;
}
FDConnection &db() { return programSession().connection(); }

int addAccount(const QString &name, const QString &password)
{
    // The account is inserted directly, with an empty zhiwei and the hashed password, so no page
    // or right is involved. Its id is read back from the last inserted row.
    db().ExecSQL(QStringLiteral("insert into user(yonghu, zhiwei, passw) values(?, '', ?)"),
                 {name, PasswordHash::hash(password)});
    return int(db().lastInsertRowId());
}

// Every right but those listed as "area:right" ("5新增图书:新增").
Rights::AccountRights allBut(const QStringList &withheld)
{
    // The area names are looked up by position in Rights::Areas and the right names by value of
    // Rights::Right. For example, "5新增图书:新增" withholds Areas[3] with Right(1).
    const QStringList areas{"2图书列表", "3作者资料", "4用户维护", "5新增图书", "6系统管理"};
    const QStringList rights{"查看", "新增", "修改", "删除"};
    Rights::AccountRights granted = Rights::AccountRights::all();
    for (const QString &entry : withheld)
        granted.set(Rights::Areas[areas.indexOf(entry.section(u':', 0, 0))],
                    Rights::Right(rights.indexOf(entry.section(u':', 1))), false);
    return granted;
}

// The next start of the program, logged in through the login window.
bool loginAtNextStart(AppFixture &app, const QString &name = QStringLiteral("Admin"),
                      const QString &password = QStringLiteral("580917"))
{
    // The program is ended and started again before the login, so the login window and main window
    // are the ones of a new start.
    endProgram();
    beginProgram();
    app.start();
    return app.login(name, password) && waitForTree();
}

// A key as the keyboard delivers it: to the active window, whose focus widget sees it first.
void press(QWidget *window, const QKeySequence &keys)
{
    // The test waits for the window to become active, so the key reaches that window's focus
    // widget as a real key would. A failed wait returns from press and fails the test.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window->windowHandle(), keys);
}

void clickTab(QTabWidget *pages, QWidget *page)
{
    QTabBar *bar = pages->tabBar();
    // The click goes to the middle of the page's tab, through the tab bar as a user's would,
    // rather than setting the page directly.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(pages->indexOf(page)).center());
}

void clickFirstRow(DBGridEh *grid)
{
    QVERIFY(grid->model() && grid->model()->rowCount() > 0);
    // The click lands on column 1 of row 0, selecting the first row through the grid's viewport;
    // the test fails first if the grid has no rows.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 1)).center());
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;

private Q_SLOTS:
    void init()
    {
        // Each test gets a new fixture, started and logged in with its default account before the
        // test runs.
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
    }
    void cleanup() { app.reset(); }

    void actionListHasEveryCommandInOrder()
    {
        const QStringList expected{"acAdd=添加分类",        "acAddChild=添加子分类",
                                   "acDelete=删除分类",     "acEdit=编辑分类",
                                   "hetongadd=新增图书",    "htdel=删除",
                                   "hetongedit=修改",       "htshua=合同刷新",
                                   "htcha=模糊查找",        "daoru=导入",
                                   "daochu=导出",           "daoexcl=导入数据",
                                   "daofenlei=导入分类",    "beifen=备份",
                                   "huifu=恢复备份",        "wanglaisua=往来单位刷",
                                   "yonghushua=yonghushua", "quanxian=权限刷",
                                   "yonghdel=删除",         "wanglaidel=删除",
                                   "yonghuedit=修改",       "wldwedit=修改",
                                   "ht2shua=ht2shua",       "ht2del=删除",
                                   "fudel=附件删除",        "fuedit=附件修改",
                                   "fuadd=附件新增",        "addfu=添加附件"};
        QStringList actual;
        // The captions are compared as they are, access keys included, and the order must match
        // entry by entry.
        for (QAction *a : mainWindow()->actionList())
            actual.append(a->objectName() + u'=' + a->text());
        QCOMPARE(actual, expected);
    }

    // The offscreen screen (800x600) is smaller than the design size, as a scaled or small laptop
    // screen is: the windows fit in its available area and the pages scroll to every control.
    void windowsFitASmallScreenAndEveryControlIsReachable()
    {
        Tmain *m = mainWindow();
        const QRect available = m->screen()->availableGeometry();
        // This first asserts that the offscreen screen is smaller than the 1093x722 design in at
        // least one direction; otherwise nothing here would need to shrink or scroll.
        QVERIFY(available.width() < 1093 || available.height() < 722);
        QVERIFY(available.contains(m->frameGeometry()));
        auto *scroller = m->findChild<QScrollArea *>(QStringLiteral("mainScroller"));
        QVERIFY(scroller);
        // The fourth page is the one holding the book editor's save and attach buttons.
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        for (QWidget *control : QList<QWidget *>{bookPage(m)->saveButton, bookPage(m)->attachButton,
                                                 named<QWidget>(m, QStringLiteral("WebBrowser1"))}) {
            scroller->ensureWidgetVisible(control, 0, 0);
            // The control's rectangle is taken in viewport coordinates after the scroll and must
            // lie wholly inside the viewport.
            const QRect shown(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
            QVERIFY2(scroller->viewport()->rect().contains(shown), qPrintable(control->objectName()));
        }

        action(m, "MenuItem1")->trigger(); // 密码修改: over the main window, its version pane whole
        Tpassedit *window = passwordWindow();
        QVERIFY(available.contains(window->frameGeometry()));
        auto *version = window->findChild<QLabel *>(QStringLiteral("panel5"));
        QVERIFY(version);
        const QRect pane(version->mapTo(window, QPoint(0, 0)), version->size());
        QVERIFY(window->rect().contains(pane));
        QCOMPARE(version->text(), QStringLiteral("版本：V1.01"));
    }

    // The window as a user finds it: 1400x900 at 150 % maximized (933x600 logical pixels, less a
    // title bar), the first window (1093x722) and 1600x1000 maximized. Every page shows each of its
    // controls whole without scrolling, and a long category name in the panel below widens nothing.
    void pagesFitWithoutScrolling_data()
    {
        QTest::addColumn<QSize>("size");
        // 1400x900 at 150 % is 933x600 logical pixels; taking 30 off the height for the title bar
        // gives 570.
        QTest::newRow("1400x900 at 150 %") << QSize(933, 570);
        QTest::newRow("first window") << QSize(1093, 722);
        QTest::newRow("1600x1000") << QSize(1600, 960);
    }
    void pagesFitWithoutScrolling()
    {
        QFETCH(QSize, size);
        Tmain *m = mainWindow();
        QVERIFY(waitForTree());
        // The 120 wide characters plus "分类" become a new category, which is then selected so
        // lblNodeCaption shows the full name; the pages must still fit with it shown.
        named<QLineEdit>(m, QStringLiteral("edtCaption"))
            ->setText(QString(120, u'长') + QStringLiteral("分类"));
        named<QPushButton>(m, QStringLiteral("btnAdd"))->click();
        const int longest = int(db().lastInsertRowId());
        QVERIFY(selectCategory(longest));
        QCOMPARE(named<QLabel>(m, QStringLiteral("lblNodeCaption"))->text(),
                 named<QLineEdit>(m, QStringLiteral("edtCaption"))->text());
        m->resize(size);
        auto *scroller = m->findChild<QScrollArea *>(QStringLiteral("mainScroller"));
        QVERIFY(scroller);
        for (QWidget *page :
             {tabSheet(m, 1), tabSheet(m, 2), tabSheet(m, 3), tabSheet(m, 4), tabSheet(m, 5)}) {
            clickTab(pageControl(m), page);
            QCOMPARE(pageControl(m)->currentWidget(), page);
            // QTRY is used because the layout and the scroll bars settle only after the tab
            // switch's events have run.
            QTRY_VERIFY2(!scroller->horizontalScrollBar()->isVisible(), qPrintable(page->objectName()));
            QTRY_VERIFY2(!scroller->verticalScrollBar()->isVisible(), qPrintable(page->objectName()));
            // The badge, attachment strip, caption edit and Button1 lie outside the pages, so they
            // are added to every page's check.
            QList<QWidget *> controls{named<QWidget>(m, QStringLiteral("WebBrowser1")), attachmentStrip(m),
                                      named<QLineEdit>(m, QStringLiteral("edtCaption")),
                                      named<QPushButton>(m, QStringLiteral("Button1"))};
            // Named children visible in the window are added, but not menus or Qt's internal
            // widgets, whose names start with "qt_".
            for (QWidget *child : page->findChildren<QWidget *>())
                if (!child->objectName().isEmpty() && child->isVisibleTo(m) && !child->inherits("QMenu") &&
                    !child->objectName().startsWith(u"qt_"))
                    controls.append(child);
            // More than five means at least two controls came from the page besides the four added
            // by hand, so an empty page cannot pass.
            QVERIFY(controls.size() > 5);
            for (QWidget *control : std::as_const(controls)) {
                const QRect shown(control->mapTo(m, QPoint(0, 0)), control->size());
                QVERIFY2(m->rect().contains(shown),
                         qPrintable(page->objectName() + u' ' + control->objectName()));
                // A caption or a typed value is never cut short.
                if (control->inherits("QAbstractButton") || control->inherits("QAbstractSpinBox") ||
                    control->inherits("QLineEdit"))
                    QVERIFY2(control->width() >= control->minimumSizeHint().width(),
                             qPrintable(page->objectName() + u' ' + control->objectName()));
            }
        }
    }

    void menusAndItemsInOrder()
    {
        QStringList bar;
        for (QAction *a : mainWindow()->menuBar()->actions())
            bar.append(a->menu()->objectName() + u'=' + withoutMnemonic(a->text()));
        QCOMPARE(bar, (QStringList{"MenuItem3=图书管理", "N20=数据备份", "N6=系统设置", "N7=帮助"}));
        Tmain *m = mainWindow();
        QCOMPARE(itemNames(menu(m, "MenuItem3")), (QStringList{"N9=新增图书", "N21=修改", "N15=删除",
                                                               "N26=批量导入电子书", "N27=导出电子书"}));
        QCOMPARE(itemNames(menu(m, "N20")),
                 (QStringList{"N22=备份", "N23=恢复备份", "N24=压缩数据库", "N25=重建全文索引"}));
        QCOMPARE(itemNames(menu(m, "N6")),
                 (QStringList{"N18=导入数据", "N19=导入分类", "MenuItem1=密码修改", "dbmima=数据库密码",
                              "MenuItem4=初始设置", "shuangjiyuedu=双击时在程序内阅读", "MenuItem2=退出"}));
        QCOMPARE(itemNames(menu(m, "N7")), (QStringList{"N8=关于", "N16=问题反馈", "N17=官方主页"}));
        QCOMPARE(itemNames(menu(m, "PopupMenu1")),
                 (QStringList{"N1=添加分类", "N2=添加子分类", "N4=编辑分类", "-", "N3=删除分类"}));
        QCOMPARE(itemNames(menu(m, "PopupMenu2")), (QStringList{"N11=删除", "N10=新增图书", "N29=阅读"}));
        QCOMPARE(itemNames(menu(m, "PopupMenu3")), (QStringList{"MenuItem6=删除", "MenuItem7=修改"}));
        QCOMPARE(itemNames(menu(m, "PopupMenu4")), (QStringList{"MenuItem10=删除", "MenuItem11=修改"}));
        QCOMPARE(itemNames(menu(m, "PopupMenu5")),
                 (QStringList{"MenuItem5=删除", "MenuItem8=修改", "N13=添加附件"}));
        QCOMPARE(itemNames(menu(m, "PopupMenu6")),
                 (QStringList{"MenuItem9=附件删除", "N12=附件新增", "N28=阅读"}));

        // A menu item runs its action.
        QSignalSpy ran(action(m, "hetongadd"), &QAction::triggered);
        m->findChild<QAction *>("N9")->trigger();
        QCOMPARE(ran.count(), 1);
    }

    void frameAfterLogin()
    {
        Tmain *m = mainWindow();
        QVERIFY(m->isVisible());
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 1));
        // At start there is no book, account or author being edited.
        QVERIFY(!programSession().editingExisting && !accountPage(m)->yonghue && !authorPage(m)->wldwe);
        QStringList tabs;
        for (int i = 0; i < pageControl(m)->count(); ++i)
            tabs.append(pageControl(m)->widget(i)->objectName() + u'=' + pageControl(m)->tabText(i));
        QCOMPARE(tabs, (QStringList{"TabSheet1=图书列表", "TabSheet2=作者资料", "TabSheet3=用户列表",
                                    "TabSheet4=新增图书", "TabSheet5=权限设置"}));
        QCOMPARE(m->findChild<QLabel *>("RzStatusPane4")->text(), QStringLiteral("版本：V1.01"));
        // The first status pane holds the maker's name from Settings, so it must not be empty.
        QVERIFY(!m->findChild<QLabel *>("RzStatusPane1")->text().isEmpty());
        for (QLabel *l : {named<QLabel>(m, QStringLiteral("lblNodeCaption")),
                          named<QLabel>(m, QStringLiteral("lblNodeIndex")),
                          named<QLabel>(m, QStringLiteral("lblParentCaption")),
                          named<QLabel>(m, QStringLiteral("lblParentIndex"))})
            QCOMPARE(l->text(), QStringLiteral("请选择"));
        QCOMPARE(named<QPushButton>(m, QStringLiteral("btnAdd"))->text(), QStringLiteral("添加分类"));
        QCOMPARE(bookPage(m)->attachButton->text(), QStringLiteral("添加附件"));
        QVERIFY(named<QRadioButton>(m, QStringLiteral("RadioButton2"))->isChecked());
        QCOMPARE(bookPage(m)->pictureWidthEdit->text(), QStringLiteral("1000"));
        QCOMPARE(bookPage(m)->pictureHeightEdit->text(), QStringLiteral("800"));
        // A screenshot is saved only when the screenshot folder variable is set.
        if (qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR"))
            m->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") + "/main.png");
    }

    // Each switch to another page runs exactly that page's refresh, once.
    void pageSwitchRunsThatPagesRefresh()
    {
        Tmain *m = mainWindow();
        QStringList ran;
        for (QAction *a : {action(m, "htshua"), action(m, "wanglaisua"), action(m, "yonghushua"),
                           action(m, "ht2shua"), action(m, "quanxian")})
            connect(a, &QAction::triggered, this, [&ran, a] { ran.append(a->objectName()); });
        pageControl(m)->setCurrentWidget(tabSheet(m, 1)); // already active: nothing
        pageControl(m)->setCurrentWidget(tabSheet(m, 2));
        pageControl(m)->setCurrentWidget(tabSheet(m, 3));
        pageControl(m)->setCurrentWidget(tabSheet(m, 1));
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        pageControl(m)->setCurrentWidget(tabSheet(m, 5));
        // The switches 1→2, 2→3, 3→1, 1→4 and 4→5 each run their target page's refresh, in that
        // order; the switch to the page already shown runs nothing.
        QCOMPARE(ran, (QStringList{"wanglaisua", "yonghushua", "htshua", "ht2shua", "quanxian"}));
    }

    void passwordWindowIsOneWindow()
    {
        action(mainWindow(), "MenuItem1")->trigger();
        QVERIFY(passwordWindow()->isVisible());
        action(mainWindow(), "MenuItem1")->trigger();
        // The top-level widgets are searched for the password window pointer: a second trigger
        // must show the same window, not a new one.
        QCOMPARE(QApplication::topLevelWidgets().count(passwordWindow()), 1);
        QVERIFY(passwordWindow()->isVisible());
        QVERIFY(mainWindow()->isVisible()); // not modal: both stay usable
        QVERIFY(!passwordWindow()->isModal());
    }

    // 关于 shows the About window (version, libraries and their licences) over the main window; its
    // links open the maker's pages in the browser, as 问题反馈 and 官方主页 do.
    void helpShowsAboutAndLinksOpenTheSite()
    {
        action(mainWindow(), "N8")->trigger();
        // Opening 关于 must not open any page in the browser by itself.
        QVERIFY(app->shell.opened.isEmpty());
        auto *about = mainWindow()->findChild<AboutWindow *>(QStringLiteral("about"));
        QVERIFY(about && about->isVisible());
        QVERIFY(!about->isModal());
        QCOMPARE(about->windowTitle(), QStringLiteral("关于"));
        QVERIFY(about->version->text().contains(QStringLiteral("版本：V1.01")));
        QStringList names;
        for (int row = 0; row < about->libraries->rowCount(); ++row) {
            names << about->libraries->item(row, 0)->text();
            QVERIFY(!about->libraries->item(row, 2)->text().isEmpty()); // every licence named
        }
        QVERIFY(names.contains(QStringLiteral("Qt")));
        // The Qt row's version column must equal the Qt version the program runs with.
        QCOMPARE(about->libraries->item(int(names.indexOf(QStringLiteral("Qt"))), 1)->text(),
                 QString::fromLatin1(qVersion()));
        QVERIFY(QTest::qWaitForWindowExposed(about));
        // Every library row on screen, none cut.
        const QRect lastRow =
            about->libraries->visualItemRect(about->libraries->item(int(names.size()) - 1, 0));
        QVERIFY(about->libraries->viewport()->rect().contains(lastRow));

        // A click on the first link, 软件介绍, opens the page 关于 used to open.
        const QString first = QStringLiteral("软件介绍");
        // x is half the advance of "软件介绍" from the left of the contents and y is the middle of the
        // height, which puts the click inside that first link.
        const int x =
            about->links->contentsRect().left() + about->links->fontMetrics().horizontalAdvance(first) / 2;
        QTest::mouseClick(about->links, Qt::LeftButton, {}, QPoint(x, about->links->height() / 2));
        QCOMPARE(app->shell.opened.size(), 1);
        QVERIFY(app->shell.opened[0].toString().endsWith("/332.html"));

        // A second 关于 must bring back the same window, so exactly one AboutWindow child exists.
        action(mainWindow(), "N8")->trigger(); // one window, brought forward
        QCOMPARE(mainWindow()->findChildren<AboutWindow *>().size(), 1);
        if (qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR"))
            about->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") + QStringLiteral("/about.png"));
        QTest::mouseClick(about->closeButton, Qt::LeftButton);
        // QTRY waits until no AboutWindow child of the main window is left after the close button.
        QTRY_VERIFY(mainWindow()->findChildren<AboutWindow *>().isEmpty());

        action(mainWindow(), "N16")->trigger();
        action(mainWindow(), "N17")->trigger();
        QCOMPARE(app->shell.opened.size(), 3);
        QVERIFY(app->shell.opened[1].toString().endsWith("/zxly.asp"));
        // 问题反馈 and 官方主页 add the second and third opened addresses; the third is the site's root
        // path.
        QVERIFY(app->shell.opened[2].path() == "/");
        action(mainWindow(), "MenuItem4")->trigger(); // 初始设置: nothing at all
        QCOMPARE(app->shell.opened.size(), 3);
        // At most one dialog appears across all of this, which leaves room only for the
        // first-start message.
        QVERIFY(app->dialogs.shown.size() <= 1); // only the first-start message
    }

    // Each key runs its command, through the command's action or button: an account without the
    // command's right (its action or button disabled) gets nothing from the key either.
    void keysRunTheirCommandsOnlyWithTheRight_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("page");    // shown before the key
        QTest::addColumn<QString>("focus");   // a grid clicked, or an edit given the focus, first
        QTest::addColumn<QString>("command"); // the action or button the key runs; an edit: it gets the focus
        QTest::addColumn<int>("runs");        // with every right
        QTest::addColumn<QStringList>("withheld");
        QTest::newRow("Ctrl+N 新增图书") << QKeySequence(QKeySequence::New) << "TabSheet1"
                                         << ""
                                         << "hetongadd" << 1 << QStringList{"5新增图书:新增"};
        QTest::newRow("F5 books") << QKeySequence(Qt::Key_F5) << "TabSheet1"
                                  << ""
                                  << "htshua" << 1 << QStringList{"2图书列表:查看"};
        QTest::newRow("F5 authors") << QKeySequence(Qt::Key_F5) << "TabSheet2"
                                    << ""
                                    << "wanglaisua" << 1 << QStringList{"3作者资料:查看"};
        QTest::newRow("F5 rights") << QKeySequence(Qt::Key_F5) << "TabSheet5"
                                   << ""
                                   << "quanxian" << 1 << QStringList{"6系统管理:查看"};
        QTest::newRow("Ctrl+F to the search box") << QKeySequence(QKeySequence::Find) << "TabSheet2"
                                                  << ""
                                                  << "Edit1" << 1 << QStringList{"2图书列表:查看"};
        QTest::newRow("Del on the book list") << QKeySequence(QKeySequence::Delete) << "TabSheet1"
                                              << "DBGridEh1"
                                              << "htdel" << 1 << QStringList{"2图书列表:删除"};
        QTest::newRow("Del on the authors") << QKeySequence(QKeySequence::Delete) << "TabSheet2"
                                            << "DBGridEh2"
                                            << "wanglaidel" << 1 << QStringList{"3作者资料:删除"};
        QTest::newRow("Del on the accounts") << QKeySequence(QKeySequence::Delete) << "TabSheet3"
                                             << "DBGridEh3"
                                             << "yonghdel" << 1 << QStringList{"4用户维护:删除"};
        QTest::newRow("Del on the new books") << QKeySequence(QKeySequence::Delete) << "TabSheet4"
                                              << "DBGridEh4"
                                              << "ht2del" << 1 << QStringList{"5新增图书:删除"};
        // This row expects 0 runs even with every right, so Del in the search box must never reach
        // the book delete.
        QTest::newRow("Del in the search box deletes no book")
            << QKeySequence(QKeySequence::Delete) << "TabSheet1"
            << "Edit1"
            << "htdel" << 0 << QStringList{};
        QTest::newRow("Ctrl+S book") << QKeySequence(QKeySequence::Save) << "TabSheet4"
                                     << ""
                                     << "RzBitBtn2" << 1 << QStringList{"5新增图书:新增", "5新增图书:修改"};
        QTest::newRow("Ctrl+S author") << QKeySequence(QKeySequence::Save) << "TabSheet2"
                                       << ""
                                       << "RzBitBtn3" << 1 << QStringList{"3作者资料:新增", "3作者资料:修改"};
        QTest::newRow("Ctrl+S account")
            << QKeySequence(QKeySequence::Save) << "TabSheet3"
            << ""
            << "RzBitBtn4" << 1 << QStringList{"4用户维护:新增", "4用户维护:修改"};
        // With the book list shown, Ctrl+S must not press the book editor's save button.
        QTest::newRow("Ctrl+S elsewhere saves nothing") << QKeySequence(QKeySequence::Save) << "TabSheet1"
                                                        << ""
                                                        << "RzBitBtn2" << 0 << QStringList{};
    }
    void keysRunTheirCommandsOnlyWithTheRight()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, page);
        QFETCH(QString, focus);
        QFETCH(QString, command);
        QFETCH(int, runs);
        QFETCH(QStringList, withheld);
        // The limited account and its rights are saved once per row. The first pass uses the admin
        // from init, and the second pass restarts and logs in as Lin.
        const int limited = addAccount(QStringLiteral("Lin"), QStringLiteral("lin"));
        QCOMPARE(Rights::save(db(), limited, allBut(withheld)), Rights::SaveResult::Saved);

        // The table maps each page to the refresh a switch to that page runs; it is used when no
        // tab switch happens.
        const QHash<QString, const char *> refreshOfPage{{QStringLiteral("TabSheet1"), "htshua"},
                                                         {QStringLiteral("TabSheet2"), "wanglaisua"},
                                                         {QStringLiteral("TabSheet3"), "yonghushua"},
                                                         {QStringLiteral("TabSheet4"), "ht2shua"},
                                                         {QStringLiteral("TabSheet5"), "quanxian"}};
        // Each row runs twice: with every right, expecting runs, and as the restricted account,
        // always expecting 0.
        for (const bool restricted : {false, true}) {
            if (restricted)
                QVERIFY(loginAtNextStart(*app, QStringLiteral("Lin"), QStringLiteral("lin")));
            // Something for each delete to act on.
            db().ExecSQL(
                QStringLiteral("insert into htxx(FID, hetongID, biaoti, jine) values(1, 'B-1', '围城', 10)"));
            db().ExecSQL(QStringLiteral("insert into wldw(mingchen) values('三联书店')"));
            addAccount(QStringLiteral("Zhao"), QStringLiteral("zhao"));
            Tmain *m = mainWindow();
            QVERIFY(waitForTree());
            auto *shownPage = pageControl(m)->findChild<QWidget *>(page);
            QVERIFY(shownPage);
            const int index = pageControl(m)->indexOf(shownPage);
            // If the tab is visible and not current, it is clicked, which runs its refresh.
            // Otherwise the current page's refresh is triggered directly, so its grid holds the
            // rows just inserted. That happens when the page is already shown or, for the
            // restricted account, when its tab is hidden.
            if (pageControl(m)->isTabVisible(index) && pageControl(m)->currentIndex() != index)
                clickTab(pageControl(m), shownPage);
            else // the list as the page shows it: the refresh a switch to the page runs
                action(m, refreshOfPage.value(pageControl(m)->currentWidget()->objectName()))->trigger();
            if (auto *grid = m->findChild<DBGridEh *>(focus)) {
                clickFirstRow(grid);
            } else if (auto *edit = m->findChild<QLineEdit *>(focus))
                edit->setFocus();

            // The command is found by object name among all children, and it may be an action, a
            // button or a line edit.
            QObject *target = m->findChild<QObject *>(command);
            QVERIFY(target);
            std::unique_ptr<QSignalSpy> ran;
            if (auto *action = qobject_cast<QAction *>(target))
                ran = std::make_unique<QSignalSpy>(action, &QAction::triggered);
            else if (auto *button = qobject_cast<QPushButton *>(target))
                ran = std::make_unique<QSignalSpy>(button, &QPushButton::clicked);
            press(m, keys);
            // Triggers or clicks are counted by the spy; for an edit, which has no spy, the count
            // is 1 only if the key left the focus on it.
            const int count = ran ? int(ran->count()) : int(QApplication::focusWidget() == target);
            QCOMPARE(count, restricted ? 0 : runs);
        }
    }

    // The tree still renames by F2, as a tree does.
    void f2RenamesTheSelectedCategory()
    {
        Tmain *m = mainWindow();
        QVERIFY(waitForTree());
        QVERIFY(selectCategory(1));
        press(m, QKeySequence(Qt::Key_F2));
        // The rename is seen through the tree's line editor appearing as a child; QTRY waits for
        // it.
        QTRY_VERIFY(categoryTree(m)->findChild<QLineEdit *>());
    }

    // Every command of the menus and every button of the bars says what it does; each menu and each
    // menu's items have their own access keys.
    void tooltipsAndAccessKeys()
    {
        Tmain *m = mainWindow();
        QList<QMenu *> menus{menu(m, "MenuItem3"), menu(m, "N20"), menu(m, "N6"), menu(m, "N7")};
        QSet<QChar> barKeys;
        for (QMenu *menu : menus) {
            const QString title = menu->title();
            // Each menu title must end in "(&X)": longer than four characters, with '&' third from
            // last. The key is the second-to-last character, so "图书管理(&B)" gives 'B'.
            QVERIFY2(title.size() > 4 && title.endsWith(u')') && title.at(title.size() - 3) == u'&',
                     qPrintable(title));
            barKeys.insert(title.at(title.size() - 2));
        }
        // The set has as many keys as there are menus only if no two menus share an access key.
        QCOMPARE(barKeys.size(), menus.size());
        for (QMenu *menu : menus) {
            QSet<QChar> keys;
            for (QAction *item : menu->actions())
                keys.insert(item->text().at(item->text().size() - 2));
            QCOMPARE(keys.size(), menu->actions().size());
        }
        menus << menu(m, "PopupMenu1") << menu(m, "PopupMenu2") << menu(m, "PopupMenu3")
              << menu(m, "PopupMenu4") << menu(m, "PopupMenu5") << menu(m, "PopupMenu6");
        for (QMenu *menu : menus) {
            QVERIFY(menu->toolTipsVisible());
            for (QAction *item : menu->actions())
                if (!item->isSeparator())
                    QVERIFY2(!item->toolTip().isEmpty() && item->toolTip() != withoutMnemonic(item->text()),
                             qPrintable(item->objectName()));
        }
        for (QWidget *bar :
             QList<QWidget *>{named<QWidget>(m, QStringLiteral("Panel1")), bookListPage(m)->searchBar})
            for (QPushButton *button : bar->findChildren<QPushButton *>())
                QVERIFY2(!button->toolTip().isEmpty() && button->toolTip() != button->text(),
                         qPrintable(button->objectName()));
        // Keys show in the menus and in the tooltips; the action's caption stays as it was.
        auto *newBook = m->findChild<QAction *>(QStringLiteral("N9"));
        QCOMPARE(newBook->shortcut(), QKeySequence(QKeySequence::New));
        // The shortcut appears in the tooltip in the platform's native text, while the caption
        // compared next keeps no shortcut.
        QVERIFY(action(m, "hetongadd")
                    ->toolTip()
                    .contains(QKeySequence(QKeySequence::New).toString(QKeySequence::NativeText)));
        QCOMPARE(action(m, "hetongadd")->text(), QStringLiteral("新增图书"));
    }

    // Size and place of the window, the tree's width, the page and the category come back at the
    // next login, as the user left them.
    void layoutSurvivesARestart()
    {
        Tmain *m = mainWindow();
        QVERIFY(waitForTree());
        QCOMPARE(categoryTree(m)->width(), 201); // the first start: the design width
        const QRect available = m->screen()->availableGeometry();
        m->setGeometry(QRect(available.topLeft() + QPoint(30, 40), QSize(700, 500)));
        QSplitterHandle *handle = named<QSplitter>(m, QStringLiteral("mainSplitter"))->handle(1);
        QVERIFY(handle);
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        // The handle is dragged 60 pixels left, taking the tree from its design width of 201 to
        // 141.
        QTest::mouseMove(handle, handle->rect().center() - QPoint(60, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center() - QPoint(60, 0));
        QCOMPARE(categoryTree(m)->width(), 141);
        QVERIFY(selectCategory(2));
        clickTab(pageControl(m), tabSheet(m, 3));
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 3));
        const QRect geometry = m->geometry();
        // Leaving through 退出 must save the geometry, tree width, category and page compared after
        // the restart.
        action(m, "MenuItem2")->trigger(); // 退出

        QVERIFY(loginAtNextStart(*app));
        m = mainWindow();
        QCOMPARE(m->geometry(), geometry);
        QCOMPARE(categoryTree(m)->width(), 141);
        // The selection is compared both through the loader and through lblNodeIndex, which the
        // tree's own selection fills.
        QCOMPARE(categoryLoader(m)->getSelNodeIndex(), 2);
        QCOMPARE(named<QLabel>(m, QStringLiteral("lblNodeIndex"))->text(),
                 QStringLiteral("2")); // through the tree's own selection
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 3));
        // The account grid being bound to the account list shows that the remembered page's
        // refresh ran at start.
        QCOMPARE(accountPage(m)->accountGrid->dataSource(),
                 &accountPage(m)->accountList()); // the page's refresh ran
        QVERIFY(accountPage(m)->accountGrid->model()->rowCount() > 0);

        // The window grows: the tree keeps its width, the pages take the room.
        m->resize(780, 560);
        // After the window grows, the tree must keep 141 and the extra width must go to the pages;
        // QTRY waits for the layout to settle.
        QTRY_COMPARE(categoryTree(m)->width(), 141);
    }

    // A remembered place off the screen as it is now, a category gone and a page the next account may
    // not see: the window comes back on the screen, and nothing else is forced on it.
    void rememberedLayoutFitsWhatIsThereNow()
    {
        Tmain *m = mainWindow();
        QVERIFY(waitForTree());
        const int limited = addAccount(QStringLiteral("Lin"), QStringLiteral("lin"));
        // Lin may not see the accounts page, so the remembered third page cannot come back and the
        // first page must be shown instead.
        QCOMPARE(Rights::save(db(), limited, allBut({"4用户维护:查看"})), Rights::SaveResult::Saved);
        db().ExecSQL(QStringLiteral("insert into hetongfenname(PID, Caption) values(0, '将删除')"));
        const int doomed = int(db().lastInsertRowId());
        categoryLoader(m)->FillTree();
        QVERIFY(waitForTree());
        QVERIFY(selectCategory(doomed));
        clickTab(pageControl(m), tabSheet(m, 3));
        // The window is moved past the bottom-right of the available area, leaving a remembered
        // place off the screen.
        m->move(m->screen()->availableGeometry().bottomRight() + QPoint(400, 300));
        m->close();
        // The category is deleted after the close, so the selection just saved points at a
        // category that no longer exists.
        db().ExecSQL(QStringLiteral("delete from hetongfenname where ID = ?"), {doomed});

        QVERIFY(loginAtNextStart(*app, QStringLiteral("Lin"), QStringLiteral("lin")));
        m = mainWindow();
        QVERIFY(m->screen()->availableGeometry().contains(m->frameGeometry()));
        // -1 means no category is selected; the missing category must not raise an error dialog
        // either.
        QCOMPARE(categoryLoader(m)->getSelNodeIndex(), -1);
        QCOMPARE(pageControl(m)->currentWidget(), tabSheet(m, 1));
        QCOMPARE(app->dialogs.count(QStringLiteral("error")), 0);
    }

    // A window left maximized comes back maximized.
    void maximizedStaysMaximized()
    {
        mainWindow()->showMaximized();
        // QTRY waits because maximizing finishes only once the window system has applied it.
        QTRY_VERIFY(mainWindow()->isMaximized());
        mainWindow()->close();
        QVERIFY(loginAtNextStart(*app));
        QVERIFY(mainWindow()->isMaximized());
        QVERIFY(mainWindow()->screen()->availableGeometry().contains(mainWindow()->frameGeometry()));
    }

    void escapeClosesThePasswordWindow()
    {
        action(mainWindow(), "MenuItem1")->trigger();
        Tpassedit *window = passwordWindow();
        QVERIFY(window->isVisible());
        window->Edit2->setFocus();
        // Text is typed first, so Escape must close the window even while it holds unsaved input.
        QTest::keyClicks(window->Edit2, QStringLiteral("abc"));
        press(window, QKeySequence(Qt::Key_Escape));
        QVERIFY(!window->isVisible());
        QVERIFY(mainWindow()->isVisible());
    }

    void exitRemovesScratchFolderAndEnds()
    {
        QFile written(app->folder.file("tmp/opened.txt"));
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.close();
        // The connection is closed before the file is read, so the snapshot holds the database as
        // it stands on disk.
        programSession().connection().Close();
        const QByteArray before = [&] {
            QFile f(app->folder.file("Zendok.db"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const int errors = int(app->dialogs.shown.size());
        action(mainWindow(), "MenuItem2")->trigger();
        QVERIFY(!mainWindow()->isVisible());
        QVERIFY(!loginWindow()->isVisible());
        // The scratch folder, which the program created and which held a file, must be gone after
        // exit.
        QVERIFY(!QFileInfo::exists(app->folder.file("tmp")));
        // Exit must show no new dialog.
        QCOMPARE(app->dialogs.shown.size(), errors);
        QFile after(app->folder.file("Zendok.db"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        // The database file must be byte for byte what it was: exit does not write to it.
        QCOMPARE(after.readAll(), before);
    }
};

// A "tmp" of the user's, there before the program started, is never removed.
class TestUserScratchFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usersFolderStays()
    {
        AppFixture app;
        // The user's own tmp folder, holding a file, exists before the program starts.
        QVERIFY(QDir().mkdir(app.folder.file("tmp")));
        QFile mine(app.folder.file("tmp/mine.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();
        app.start();
        QVERIFY(app.login());
        mainWindow()->close();
        QVERIFY(QFile::exists(app.folder.file("tmp/mine.txt")));
    }
};

int main(int argc, char **argv)
{
    QApplication a(argc, argv);
    setupApplication();
    TestMainWindow t1;
    TestUserScratchFolder t2;
    // Both test classes always run, and the bitwise OR of their results is nonzero if either one
    // failed.
    return QTest::qExec(&t1, argc, argv) | QTest::qExec(&t2, argc, argv);
}
#include "tst_mainwindow.moc"
