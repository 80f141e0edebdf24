#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/WebBadge.h"
#include "support/TestSupport.h"
#include "users/Formpassedit.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace {
QStringList itemNames(QMenu *menu)
{
    QStringList names;
    for (QAction *a : menu->actions())
        names.append(a->isSeparator() ? QStringLiteral("-") : a->objectName() + u'=' + a->text());
    return names;
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
    }
    void cleanup() { app.reset(); }

    void actionListHasEveryCommandInOrder()
    {
        const QStringList expected{
            "acAdd=添加分类", "acAddChild=添加子分类", "acDelete=删除分类", "acEdit=编辑分类", "hetongadd=新增图书",
            "htdel=删除", "hetongedit=修改", "htshua=合同刷新", "htcha=模糊查找", "daoru=导入", "daochu=导出",
            "daoexcl=导入数据", "daofenlei=导入分类", "beifen=备份", "huifu=恢复备份", "wanglaisua=往来单位刷",
            "yonghushua=yonghushua", "quanxian=权限刷", "yonghdel=删除", "wanglaidel=删除", "yonghuedit=修改",
            "wldwedit=修改", "ht2shua=ht2shua", "ht2del=删除", "fudel=附件删除", "fuedit=附件修改",
            "fuadd=附件新增", "addfu=添加附件"};
        QStringList actual;
        for (QAction *a : forms::main->actionList())
            actual.append(a->objectName() + u'=' + a->text());
        QCOMPARE(actual, expected);
    }

    // The offscreen screen (800x600) is smaller than the design size, as a scaled or small laptop
    // screen is: the windows fit in its available area and the pages scroll to every control.
    void windowsFitASmallScreenAndEveryControlIsReachable()
    {
        Tmain *m = forms::main;
        const QRect available = m->screen()->availableGeometry();
        QVERIFY(available.width() < 1093 || available.height() < 722);
        QVERIFY(available.contains(m->frameGeometry()));
        auto *scroller = m->findChild<QScrollArea *>(QStringLiteral("mainScroller"));
        QVERIFY(scroller);
        m->RzPageControl1->setCurrentWidget(m->TabSheet4);
        for (QWidget *control : QList<QWidget *>{m->RzBitBtn2, m->RzBitBtn1, m->WebBrowser1}) {
            scroller->ensureWidgetVisible(control, 0, 0);
            const QRect shown(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
            QVERIFY2(scroller->viewport()->rect().contains(shown), qPrintable(control->objectName()));
        }

        m->MenuItem1->trigger(); // 密码修改: over the main window, its version pane whole
        Tpassedit *window = forms::passedit;
        QVERIFY(available.contains(window->frameGeometry()));
        auto *version = window->findChild<QLabel *>(QStringLiteral("panel5"));
        QVERIFY(version);
        const QRect pane(version->mapTo(window, QPoint(0, 0)), version->size());
        QVERIFY(window->rect().contains(pane));
        QCOMPARE(version->text(), QStringLiteral("版本：V1.01"));
    }

    void menusAndItemsInOrder()
    {
        QStringList bar;
        for (QAction *a : forms::main->menuBar()->actions())
            bar.append(a->menu()->objectName() + u'=' + a->text());
        QCOMPARE(bar, (QStringList{"MenuItem3=图书管理", "N20=数据备份", "N6=系统设置", "N7=帮助"}));
        Tmain *m = forms::main;
        QCOMPARE(itemNames(m->MenuItem3), (QStringList{"N9=新增图书", "N21=修改", "N15=删除"}));
        QCOMPARE(itemNames(m->N20), (QStringList{"N22=备份", "N23=恢复备份"}));
        QCOMPARE(itemNames(m->N6), (QStringList{"N18=导入数据", "N19=导入分类", "MenuItem1=密码修改",
                                                "MenuItem4=初始设置", "MenuItem2=退出"}));
        QCOMPARE(itemNames(m->N7), (QStringList{"N8=关于", "N16=问题反馈", "N17=官方主页"}));
        QCOMPARE(itemNames(m->PopupMenu1), (QStringList{"N1=添加分类", "N2=添加子分类", "N4=编辑分类", "-", "N3=删除分类"}));
        QCOMPARE(itemNames(m->PopupMenu2), (QStringList{"N11=删除", "N10=新增图书"}));
        QCOMPARE(itemNames(m->PopupMenu3), (QStringList{"MenuItem6=删除", "MenuItem7=修改"}));
        QCOMPARE(itemNames(m->PopupMenu4), (QStringList{"MenuItem10=删除", "MenuItem11=修改"}));
        QCOMPARE(itemNames(m->PopupMenu5), (QStringList{"MenuItem5=删除", "MenuItem8=修改", "N13=添加附件"}));
        QCOMPARE(itemNames(m->PopupMenu6), (QStringList{"MenuItem9=附件删除", "N12=附件新增"}));

        // A menu item runs its action.
        QSignalSpy ran(m->hetongadd, &QAction::triggered);
        m->findChild<QAction *>("N9")->trigger();
        QCOMPARE(ran.count(), 1);
    }

    void frameAfterLogin()
    {
        Tmain *m = forms::main;
        QVERIFY(m->isVisible());
        QCOMPARE(m->RzPageControl1->currentWidget(), m->TabSheet1);
        QVERIFY(!m->hte && !m->yonghue && !m->wldwe);
        QStringList tabs;
        for (int i = 0; i < m->RzPageControl1->count(); ++i)
            tabs.append(m->RzPageControl1->widget(i)->objectName() + u'=' + m->RzPageControl1->tabText(i));
        QCOMPARE(tabs, (QStringList{"TabSheet1=图书列表", "TabSheet2=作者资料", "TabSheet3=用户列表",
                                     "TabSheet4=新增图书", "TabSheet5=权限设置"}));
        QCOMPARE(m->findChild<QLabel *>("RzStatusPane4")->text(), QStringLiteral("版本：V1.01"));
        QVERIFY(!m->findChild<QLabel *>("RzStatusPane1")->text().isEmpty());
        for (QLabel *l : {m->lblNodeCaption, m->lblNodeIndex, m->lblParentCaption, m->lblParentIndex})
            QCOMPARE(l->text(), QStringLiteral("请选择"));
        QCOMPARE(m->btnAdd->text(), QStringLiteral("添加分类"));
        QCOMPARE(m->RzBitBtn1->text(), QStringLiteral("添加附件"));
        QVERIFY(m->RadioButton2->isChecked());
        QCOMPARE(m->RzEdit7->text(), QStringLiteral("1000"));
        QCOMPARE(m->RzEdit8->text(), QStringLiteral("800"));
        if (qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR"))
            m->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") + "/main.png");
    }

    // Each switch to another page runs exactly that page's refresh, once.
    void pageSwitchRunsThatPagesRefresh()
    {
        Tmain *m = forms::main;
        QStringList ran;
        for (QAction *a : {m->htshua, m->wanglaisua, m->yonghushua, m->ht2shua, m->quanxian})
            connect(a, &QAction::triggered, this, [&ran, a] { ran.append(a->objectName()); });
        m->RzPageControl1->setCurrentWidget(m->TabSheet1); // already active: nothing
        m->RzPageControl1->setCurrentWidget(m->TabSheet2);
        m->RzPageControl1->setCurrentWidget(m->TabSheet3);
        m->RzPageControl1->setCurrentWidget(m->TabSheet1);
        m->RzPageControl1->setCurrentWidget(m->TabSheet4);
        m->RzPageControl1->setCurrentWidget(m->TabSheet5);
        QCOMPARE(ran, (QStringList{"wanglaisua", "yonghushua", "htshua", "ht2shua", "quanxian"}));
    }

    void passwordWindowIsOneWindow()
    {
        forms::main->MenuItem1->trigger();
        QVERIFY(forms::passedit->isVisible());
        forms::main->MenuItem1->trigger();
        QCOMPARE(QApplication::topLevelWidgets().count(forms::passedit), 1);
        QVERIFY(forms::passedit->isVisible());
        QVERIFY(forms::main->isVisible()); // not modal: both stay usable
        QVERIFY(!forms::passedit->isModal());
    }

    void helpLinksOpenTheSite()
    {
        forms::main->N8->trigger();
        forms::main->N16->trigger();
        forms::main->N17->trigger();
        QCOMPARE(app->shell.opened.size(), 3);
        QVERIFY(app->shell.opened[0].toString().endsWith("/332.html"));
        QVERIFY(app->shell.opened[1].toString().endsWith("/zxly.asp"));
        QVERIFY(app->shell.opened[2].path() == "/");
        forms::main->MenuItem4->trigger(); // 初始设置: nothing at all
        QCOMPARE(app->shell.opened.size(), 3);
        QVERIFY(app->dialogs.shown.size() <= 1); // only the first-start message
    }

    void exitRemovesScratchFolderAndEnds()
    {
        QFile written(app->folder.file("tmp/opened.txt"));
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.close();
        forms::login->FDConnection1.Close();
        const QByteArray before = [&] { QFile f(app->folder.file("Zendok.db")); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const int errors = int(app->dialogs.shown.size());
        forms::main->MenuItem2->trigger();
        QVERIFY(!forms::main->isVisible());
        QVERIFY(!forms::login->isVisible());
        QVERIFY(!QFileInfo::exists(app->folder.file("tmp")));
        QCOMPARE(app->dialogs.shown.size(), errors);
        QFile after(app->folder.file("Zendok.db"));
        QVERIFY(after.open(QIODevice::ReadOnly));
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
        QVERIFY(QDir().mkdir(app.folder.file("tmp")));
        QFile mine(app.folder.file("tmp/mine.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();
        app.start();
        QVERIFY(app.login());
        forms::main->close();
        QVERIFY(QFile::exists(app.folder.file("tmp/mine.txt")));
    }
};

int main(int argc, char **argv)
{
    QApplication a(argc, argv);
    setupApplication();
    TestMainWindow t1;
    TestUserScratchFolder t2;
    return QTest::qExec(&t1, argc, argv) | QTest::qExec(&t2, argc, argv);
}
#include "tst_mainwindow.moc"
