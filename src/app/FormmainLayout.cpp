// Construction of the main window's frame: actions, menus, bars, tree, pages and bottom panel.
#include "app/Formmain.h"
#include "app/formshuju.h"
#include "attachments/AttachmentActions.h"
#include "attachments/AttachmentStrip.h"
#include "authors/AuthorCommands.h"
#include "books/BookActions.h"
#include "exchange/ExchangeActions.h"
#include "maintenance/MaintenanceActions.h"
#include "platform/DBGridEh.h"
#include "platform/PageContext.h"
#include "session/Session.h"
#include "tree/CategoryActions.h"
#include "tree/CategoryTreeView.h"
#include "users/AccountCommands.h"
#include "widgets/ActionButton.h"
#include "widgets/CommandItems.h"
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

using CommandItems::addItem;
using CommandItems::withMnemonic;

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
    // Each subsystem makes its actions and menus; the window keeps them under their names.
    const AttachmentActions attachments = AttachmentActions::make(this);
    fudel = attachments.remove;
    fuedit = attachments.edit;
    fuadd = attachments.add;
    addfu = attachments.addToBook;
    PopupMenu6 = attachments.stripMenu;
    m_bookActions = BookActions::make(this, addfu);
    hetongadd = m_bookActions.add;
    htdel = m_bookActions.remove;
    hetongedit = m_bookActions.edit;
    htshua = m_bookActions.refresh;
    htcha = m_bookActions.search;
    ht2shua = m_bookActions.editorRefresh;
    ht2del = m_bookActions.editorRemove;
    PopupMenu2 = m_bookActions.listMenu;
    PopupMenu5 = m_bookActions.editorMenu;
    const CategoryActions categories = CategoryActions::make(this);
    acAdd = categories.add;
    acAddChild = categories.addChild;
    acDelete = categories.remove;
    acEdit = categories.edit;
    PopupMenu1 = categories.treeMenu;
    const ExchangeActions exchange = ExchangeActions::make(this);
    daoru = exchange.importAuthors;
    daochu = exchange.exportAuthors;
    daoexcl = exchange.importAuthorWorkbook;
    daofenlei = exchange.importCategories;
    beifen = exchange.backup;
    huifu = exchange.restore;
    m_maintenanceActions = MaintenanceActions::make(this);
    m_authorCommands = new AuthorCommands(this);
    wanglaisua = m_authorCommands->refresh();
    wanglaidel = m_authorCommands->remove();
    wldwedit = m_authorCommands->edit();
    PopupMenu3 = m_authorCommands->gridMenu();
    m_accountCommands = new AccountCommands(this);
    yonghushua = m_accountCommands->refreshAccounts();
    quanxian = m_accountCommands->refreshRights();
    yonghdel = m_accountCommands->removeAccount();
    yonghuedit = m_accountCommands->editAccount();
    PopupMenu4 = m_accountCommands->accountMenu();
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
    addItem(MenuItem3, "N26", m_bookActions.batchImport, 'I');
    addItem(MenuItem3, "N27", m_bookActions.batchExport, 'X');

    N20 = bar->addMenu(withMnemonic(QStringLiteral("数据备份"), 'D'));
    N20->setObjectName(QStringLiteral("N20"));
    addItem(N20, "N22", beifen, 'B');
    addItem(N20, "N23", huifu, 'R');
    addItem(N20, "N24", m_maintenanceActions.compact, 'C');
    addItem(N20, "N25", m_maintenanceActions.rebuildFullText, 'F');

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

void Tmain::createPages(Companions companions)
{
    m_companions = std::move(companions);
    const PageContext context = pageContext();
    const auto category = [this] { return selectedCategory(); };
    TabSheet1 = m_bookListPage = new BookListPage(context, searchCount, category, htshua, htcha, htdel,
                                                  hetongadd, PopupMenu2, RzPageControl1);
    TabSheet2 = m_authorPage = m_authorCommands->createPage(context, RzPageControl1);
    TabSheet3 = m_accountPage = m_accountCommands->createAccountPage(context, RzPageControl1);
    TabSheet4 = m_bookPage =
        new BookEditorPage(context, m_session.editingExisting, m_session.currentBook, searchCount, category,
                           TreeView1, ht2shua, ht2del, addfu, PopupMenu5, RzPageControl1);
    m_bookPage->shareBookList(m_bookListPage->bookList());
    TabSheet5 = m_permissionPage = m_accountCommands->createPermissionPage(context, RzPageControl1);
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
