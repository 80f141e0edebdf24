// Construction of the main window's frame: actions, menus, bars, tree, pages and bottom panel.
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStrip.h"
#include "platform/DBGridEh.h"
#include "platform/PageContext.h"
#include "tree/CategoryTreeView.h"
#include "widgets/ActionButton.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GradientPanel.h"
#include "widgets/WebBadge.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>

namespace {

// A command's tooltip says what it does, with its key when it has one.
QString tipWithKeys(const QString &tip, const QKeySequence &keys)
{
    return keys.isEmpty() ? tip
                          : QStringLiteral("%1（%2）").arg(tip, keys.toString(QKeySequence::NativeText));
}

QAction *makeAction(QObject *owner, const char *name, const QString &caption, const QString &tip,
                    const QKeySequence &keys = {})
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    action->setToolTip(tipWithKeys(tip, keys));
    return action;
}

// The caption with its access key, as Chinese menus show it: "新增图书(&N)".
QString withMnemonic(const QString &caption, char key)
{
    return key ? QStringLiteral("%1(&%2)").arg(caption, QChar::fromLatin1(key)) : caption;
}

// A menu item or button bound to an action shows the action's caption, tooltip and state and runs
// it. The item shows the action's key, but the key stays the action's: the item's own shortcut is
// scoped to a widget it never is, so one key press never reaches two items.
QAction *addItem(QMenu *menu, const char *name, QAction *action, char mnemonic = 0)
{
    auto *item = menu->addAction(withMnemonic(action->text(), mnemonic));
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(action->shortcut());
    item->setShortcutContext(Qt::WidgetShortcut);
    item->setToolTip(action->toolTip());
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    QObject::connect(action, &QAction::changed, item, [item, action, mnemonic] {
        item->setText(withMnemonic(action->text(), mnemonic));
        item->setToolTip(action->toolTip());
        item->setEnabled(action->isEnabled());
        item->setVisible(action->isVisible());
    });
    return item;
}

// A menu command of the window's own (no action behind it).
QAction *addCommand(QMenu *menu, const char *name, const QString &caption, char mnemonic, const QString &tip)
{
    QAction *item = menu->addAction(withMnemonic(caption, mnemonic));
    item->setObjectName(QString::fromLatin1(name));
    item->setToolTip(tip);
    return item;
}

QLabel *makeLabel(QWidget *parent, const QString &text, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

QList<QAction *> Tmain::actionList() const
{
    return {acAdd,    acAddChild, acDelete,   acEdit,   hetongadd, htdel,      hetongedit,
            htshua,   htcha,      daoru,      daochu,   daoexcl,   daofenlei,  beifen,
            huifu,    wanglaisua, yonghushua, quanxian, yonghdel,  wanglaidel, yonghuedit,
            wldwedit, ht2shua,    ht2del,     fudel,    fuedit,    fuadd,      addfu};
}

void Tmain::createActions()
{
    const QString refreshTip = QStringLiteral("重新读取本页的列表");
    const QKeySequence del(
        QKeySequence::Delete); // shown in the menus; the key is the grid's (FormmainKeys.cpp)
    acAdd = makeAction(this, "acAdd", QStringLiteral("添加分类"),
                       QStringLiteral("在选中分类的同一级添加分类，名称取自“请输入标题”"));
    acAddChild = makeAction(this, "acAddChild", QStringLiteral("添加子分类"),
                            QStringLiteral("在选中分类之下添加子分类，名称取自“请输入标题”"));
    acDelete = makeAction(this, "acDelete", QStringLiteral("删除分类"),
                          QStringLiteral("删除选中的分类和它的全部子分类"));
    acEdit =
        makeAction(this, "acEdit", QStringLiteral("编辑分类"), QStringLiteral("修改选中分类的名称（F2）"));
    hetongadd = makeAction(this, "hetongadd", QStringLiteral("新增图书"),
                           QStringLiteral("打开“新增图书”页录入图书"), QKeySequence::New);
    htdel = makeAction(this, "htdel", QStringLiteral("删除"),
                       QStringLiteral("删除列表中选中的图书和它的附件"), del);
    hetongedit = makeAction(this, "hetongedit", QStringLiteral("修改"),
                            QStringLiteral("把列表中选中的图书读入编辑区修改"));
    htshua = makeAction(this, "htshua", QStringLiteral("合同刷新"), refreshTip, Qt::Key_F5);
    htcha = makeAction(this, "htcha", QStringLiteral("模糊查找"),
                       QStringLiteral("查找标题或摘要中含有搜索框文字的图书（回车）"));
    daoru = makeAction(this, "daoru", QStringLiteral("导入"), QStringLiteral("从所选格式的文件导入作者资料"));
    daochu =
        makeAction(this, "daochu", QStringLiteral("导出"), QStringLiteral("把作者资料导出为所选格式的文件"));
    daoexcl =
        makeAction(this, "daoexcl", QStringLiteral("导入数据"), QStringLiteral("从Excel工作簿导入作者资料"));
    daofenlei = makeAction(this, "daofenlei", QStringLiteral("导入分类"),
                           QStringLiteral("从Excel工作簿导入图书分类"));
    beifen = makeAction(this, "beifen", QStringLiteral("备份"),
                        QStringLiteral("把整个数据库复制为备份文件Zendok.bak"));
    huifu = makeAction(this, "huifu", QStringLiteral("恢复备份"),
                       QStringLiteral("用备份文件Zendok.bak替换现在的数据库"));
    wanglaisua = makeAction(this, "wanglaisua", QStringLiteral("往来单位刷"), refreshTip, Qt::Key_F5);
    yonghushua = makeAction(this, "yonghushua", QStringLiteral("yonghushua"), refreshTip, Qt::Key_F5);
    quanxian = makeAction(this, "quanxian", QStringLiteral("权限刷"), refreshTip, Qt::Key_F5);
    yonghdel =
        makeAction(this, "yonghdel", QStringLiteral("删除"), QStringLiteral("删除列表中选中的用户"), del);
    wanglaidel =
        makeAction(this, "wanglaidel", QStringLiteral("删除"), QStringLiteral("删除列表中选中的作者"), del);
    yonghuedit = makeAction(this, "yonghuedit", QStringLiteral("修改"),
                            QStringLiteral("把列表中选中的用户读入编辑区修改"));
    wldwedit = makeAction(this, "wldwedit", QStringLiteral("修改"),
                          QStringLiteral("把列表中选中的作者读入编辑区修改"));
    ht2shua = makeAction(this, "ht2shua", QStringLiteral("ht2shua"), refreshTip, Qt::Key_F5);
    ht2del = makeAction(this, "ht2del", QStringLiteral("删除"),
                        QStringLiteral("删除列表中选中的图书和它的附件"), del);
    fudel = makeAction(this, "fudel", QStringLiteral("附件删除"), QStringLiteral("删除附件栏中选中的附件"));
    fuedit = makeAction(this, "fuedit", QStringLiteral("附件修改"),
                        QStringLiteral("用新选的文件替换附件栏中选中的附件"));
    fuadd = makeAction(this, "fuadd", QStringLiteral("附件新增"),
                       QStringLiteral("选择文件，添加为当前图书的附件"));
    addfu = makeAction(this, "addfu", QStringLiteral("添加附件"),
                       QStringLiteral("选择文件，添加为当前图书的附件；也可以把文件拖到本页或附件栏上"));
    // Only hetongadd's key is the action's own (added to the window in FormmainKeys.cpp); F5 and Del
    // act on the page or grid at hand, so on these actions they only name the key.
}

void Tmain::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    MenuItem3 = bar->addMenu(withMnemonic(QStringLiteral("图书管理"), 'B'));
    MenuItem3->setObjectName(QStringLiteral("MenuItem3"));
    addItem(MenuItem3, "N9", hetongadd, 'N');
    addItem(MenuItem3, "N21", hetongedit, 'E');
    addItem(MenuItem3, "N15", htdel, 'D');
    addItem(MenuItem3, "N26",
            makeAction(this, "pldaoru", QStringLiteral("批量导入电子书"),
                       QStringLiteral(
                           "把一个文件夹里的电子书都导入选中的分类；也可以把文件夹拖到分类树或图书列表上")),
            'I');
    addItem(MenuItem3, "N27",
            makeAction(this, "pldaochu", QStringLiteral("导出电子书"),
                       QStringLiteral("把列表中或选中分类中的图书的文件写到一个文件夹里")),
            'X');

    N20 = bar->addMenu(withMnemonic(QStringLiteral("数据备份"), 'D'));
    N20->setObjectName(QStringLiteral("N20"));
    addItem(N20, "N22", beifen, 'B');
    addItem(N20, "N23", huifu, 'R');
    addItem(N20, "N24",
            makeAction(this, "yasuo", QStringLiteral("压缩数据库"),
                       QStringLiteral("重建数据库文件，把删除图书和附件后空出的磁盘空间还给系统")),
            'C');
    addItem(
        N20, "N25",
        makeAction(this, "suoyin", QStringLiteral("重建全文索引"),
                   QStringLiteral(
                       "在后台重新读取所有附件（PDF、EPUB、MOBI、DJVU、FB2、文本文件）的正文，供“全文”查找")),
        'F');

    N6 = bar->addMenu(withMnemonic(QStringLiteral("系统设置"), 'S'));
    N6->setObjectName(QStringLiteral("N6"));
    addItem(N6, "N18", daoexcl, 'I');
    addItem(N6, "N19", daofenlei, 'C');
    MenuItem1 = addCommand(N6, "MenuItem1", QStringLiteral("密码修改"), 'P',
                           QStringLiteral("修改当前用户的登录密码"));
    addCommand(N6, "dbmima", QStringLiteral("数据库密码"), 'K',
               QStringLiteral("用自己的密码重新加密整个数据库"));
    MenuItem4 = addCommand(N6, "MenuItem4", QStringLiteral("初始设置"), 'T',
                           QStringLiteral("初始设置（暂无可设置的项目）"));
    MenuItem2 = addCommand(N6, "MenuItem2", QStringLiteral("退出"), 'X', QStringLiteral("关闭程序"));

    N7 = bar->addMenu(withMnemonic(QStringLiteral("帮助"), 'H'));
    N7->setObjectName(QStringLiteral("N7"));
    N8 = addCommand(N7, "N8", QStringLiteral("关于"), 'A',
                    QStringLiteral("软件的版本、使用的库和许可证，以及介绍页的链接"));
    N16 = addCommand(N7, "N16", QStringLiteral("问题反馈"), 'F', QStringLiteral("在浏览器中打开问题反馈页"));
    N17 = addCommand(N7, "N17", QStringLiteral("官方主页"), 'W', QStringLiteral("在浏览器中打开官方主页"));

    auto popup = [this](const char *name) {
        auto *menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    PopupMenu1 = popup("PopupMenu1");
    addItem(PopupMenu1, "N1", acAdd);
    addItem(PopupMenu1, "N2", acAddChild);
    addItem(PopupMenu1, "N4", acEdit);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N5"));
    addItem(PopupMenu1, "N3", acDelete);
    PopupMenu2 = popup("PopupMenu2");
    addItem(PopupMenu2, "N11", htdel);
    addItem(PopupMenu2, "N10", hetongadd);
    PopupMenu3 = popup("PopupMenu3");
    addItem(PopupMenu3, "MenuItem6", wanglaidel);
    addItem(PopupMenu3, "MenuItem7", wldwedit);
    PopupMenu4 = popup("PopupMenu4");
    addItem(PopupMenu4, "MenuItem10", yonghdel);
    addItem(PopupMenu4, "MenuItem11", yonghuedit);
    PopupMenu5 = popup("PopupMenu5");
    addItem(PopupMenu5, "MenuItem5", ht2del);
    addItem(PopupMenu5, "MenuItem8", hetongedit);
    addItem(PopupMenu5, "N13", addfu);
    PopupMenu6 = popup("PopupMenu6");
    addItem(PopupMenu6, "MenuItem9", fudel);
    addItem(PopupMenu6, "N12", fuadd);

    for (QMenu *menu :
         {MenuItem3, N20, N6, N7, PopupMenu1, PopupMenu2, PopupMenu3, PopupMenu4, PopupMenu5, PopupMenu6})
        menu->setToolTipsVisible(true);
}

QWidget *Tmain::createTopBar()
{
    Panel1 = new GradientPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(46);
    auto *row = new QHBoxLayout(Panel1);
    row->setContentsMargins(8, 4, 8, 4);
    auto *titleLabel = makeLabel(Panel1, QStringLiteral("请输入标题:"));
    edtCaption = new QLineEdit(QStringLiteral("图书分类"), Panel1);
    edtCaption->setObjectName(QStringLiteral("edtCaption"));
    edtCaption->setMinimumWidth(80);
    edtCaption->setMaximumWidth(150);
    edtCaption->setToolTip(QStringLiteral("“添加分类”和“添加子分类”用这个名称"));
    btnAdd = actionButton(Panel1, "btnAdd", acAdd);
    btnAddChild = actionButton(Panel1, "btnAddChild", acAddChild);
    auto *formatLabel = makeLabel(Panel1, QStringLiteral("导出格式："));
    RadioButton1 = new QRadioButton(QStringLiteral("CVS"), Panel1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("XML"), Panel1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setChecked(true);
    RadioButton1->setToolTip(QStringLiteral("导出和导入作者资料用逗号分隔的文本文件"));
    RadioButton2->setToolTip(QStringLiteral("导出和导入作者资料用XML文件"));
    BitBtn2 = actionButton(Panel1, "BitBtn2", daochu);
    Button2 = actionButton(Panel1, "Button2", daoru);
    Button1 = actionButton(Panel1, "Button1", daoexcl);
    for (QLabel *label : {titleLabel, formatLabel})
        label->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; }"));
    for (QRadioButton *radio : {RadioButton1, RadioButton2})
        radio->setStyleSheet(QStringLiteral("QRadioButton { color: white; }"));
    row->addWidget(titleLabel);
    row->addWidget(edtCaption);
    row->addWidget(btnAdd);
    row->addWidget(btnAddChild);
    row->addSpacing(24);
    row->addWidget(formatLabel);
    row->addWidget(RadioButton1);
    row->addWidget(RadioButton2);
    row->addWidget(BitBtn2);
    row->addWidget(Button2);
    row->addWidget(Button1);
    row->addStretch(1);
    return Panel1;
}

void Tmain::createPageControl()
{
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
}

void Tmain::createPages()
{
    const PageContext context = pageContext();
    const auto category = [this] { return selectedCategory(); };
    TabSheet1 = m_bookListPage = new BookListPage(context, searchCount, category, htshua, htcha, htdel,
                                                  hetongadd, PopupMenu2, RzPageControl1);
    TabSheet2 = m_authorPage =
        new AuthorPage(context, wanglaisua, wldwedit, wanglaidel, PopupMenu3, RzPageControl1);
    TabSheet3 = m_accountPage =
        new AccountPage(context, yonghushua, yonghuedit, yonghdel, PopupMenu4, RzPageControl1);
    TabSheet4 = m_bookPage = new BookEditorPage(context, hte, htid, searchCount, category, TreeView1, ht2shua,
                                                ht2del, addfu, PopupMenu5, RzPageControl1);
    m_bookPage->shareBookList(m_bookListPage->bookList());
    TabSheet5 = m_permissionPage = new PermissionPage(context, quanxian, RzPageControl1);
    RzPageControl1->addTab(TabSheet1, QStringLiteral("图书列表"));
    RzPageControl1->addTab(TabSheet2, QStringLiteral("作者资料"));
    RzPageControl1->addTab(TabSheet3, QStringLiteral("用户列表"));
    RzPageControl1->addTab(TabSheet4, QStringLiteral("新增图书"));
    RzPageControl1->addTab(TabSheet5, QStringLiteral("权限设置"));
    wirePages();
}

QWidget *Tmain::createBottomPanel()
{
    Panel3 = new GradientPanel(this, QColor(0xe4, 0xec, 0xf8), QColor(0xb8, 0xcd, 0xeb));
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(118);
    auto *row = new QHBoxLayout(Panel3);
    row->setContentsMargins(4, 6, 4, 6);

    // The node labels and, over the same area, the attachment strip.
    auto *area = new QWidget(Panel3);
    auto *stack = new QGridLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *labels = new QWidget(area);
    auto *grid = new QGridLayout(labels);
    grid->setContentsMargins(8, 4, 8, 4);
    const QString captions[] = {QStringLiteral("分类名称："), QStringLiteral("分类编号："),
                                QStringLiteral("上级分类："), QStringLiteral("上级编号：")};
    const char *names[] = {"lblNodeCaption", "lblNodeIndex", "lblParentCaption", "lblParentIndex"};
    QLabel **values[] = {&lblNodeCaption, &lblNodeIndex, &lblParentCaption, &lblParentIndex};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(makeLabel(labels, captions[i]), i, 0);
        // A long category name ends in "…" here instead of widening the window.
        auto *value = new ElidedLabel(labels);
        value->setText(QStringLiteral("请选择"));
        value->setObjectName(QString::fromLatin1(names[i]));
        *values[i] = value;
        grid->addWidget(*values[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    ScrollBox1 = new AttachmentStrip(area);
    stack->addWidget(labels, 0, 0, Qt::AlignTop);
    stack->addWidget(ScrollBox1, 0, 0, Qt::AlignTop);
    row->addWidget(area, 1);

    WebBrowser1 = new WebBadge(Panel3);
    row->addWidget(WebBrowser1, 0, Qt::AlignRight | Qt::AlignBottom);
    return Panel3;
}
