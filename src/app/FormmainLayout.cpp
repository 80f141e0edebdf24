// Construction of the main window's frame from what the subsystems give it: their actions and
// menus, the controls of the top bar, the category tree, the pages and the bottom panel.
#include "app/Formmain.h"
#include "attachments/AttachmentStrip.h"
#include "authors/AuthorCommands.h"
#include "authors/AuthorPage.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "platform/Guard.h"
#include "platform/PageContext.h"
#include "platform/ScreenFit.h"
#include "platform/Shell.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"
#include "users/AccountCommands.h"
#include "users/AccountPage.h"
#include "users/PermissionPage.h"
#include "widgets/ActionButton.h"
#include "widgets/CommandItems.h"
#include "widgets/GradientPanel.h"
#include "widgets/WebBadge.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>

namespace {

using CommandItems::addItem;
using CommandItems::withMnemonic;

// A menu command of the window's own (no action behind it), run by `run`.
QAction *addCommand(QMenu *menu, const char *name, const QString &caption, char mnemonic, const QString &tip,
                    std::function<void()> run = {})
{
    // withMnemonic puts the access key into the caption, so the item opens with Alt plus the
    // menu's key and then `mnemonic`.
    QAction *item = menu->addAction(withMnemonic(caption, mnemonic));
    item->setObjectName(QString::fromLatin1(name));
    item->setToolTip(tip);
    // Without a `run`, nothing is connected here; the item does nothing until something else finds
    // it by its object name.
    if (run)
        QObject::connect(item, &QAction::triggered, menu, guarded(std::move(run)));
    // The item is returned so a caller can keep it, as createMenus does for 退出 in m_quit.
    return item;
}

} // namespace

// Calls m_categories, m_authorCommands and m_accountCommands, so it may run only after
// createCommands has made them; the 28 entries come back in this fixed order.
QList<QAction *> Tmain::actionList() const
{
    // A reference to the actions the category page holds; the list copies out only their pointers.
    const CategoryActions &categories = m_categories->actions();
    return {categories.add,
            categories.addChild,
            categories.remove,
            categories.edit,
            m_bookActions.add,
            m_bookActions.remove,
            m_bookActions.edit,
            m_bookActions.refresh,
            m_bookActions.search,
            m_exchangeActions.importAuthors,
            m_exchangeActions.exportAuthors,
            m_exchangeActions.importAuthorWorkbook,
            m_exchangeActions.importCategories,
            m_exchangeActions.backup,
            m_exchangeActions.restore,
            m_authorCommands->refresh(),
            m_accountCommands->refreshAccounts(),
            m_accountCommands->refreshRights(),
            m_accountCommands->removeAccount(),
            m_authorCommands->remove(),
            m_accountCommands->editAccount(),
            m_authorCommands->edit(),
            m_bookActions.editorRefresh,
            m_bookActions.editorRemove,
            m_attachmentActions.remove,
            m_attachmentActions.edit,
            m_attachmentActions.add,
            m_attachmentActions.addToBook};
}

// Runs in the constructor before createMenus and createTopBar, which read every action and command
// set made here.
void Tmain::createCommands()
{
    // Each subsystem makes its actions and menus for the window, whose keys and rights find them.
    m_attachmentActions = AttachmentActions::make(this);
    // The attachment actions are made first because the book actions take their addToBook action.
    m_bookActions = BookActions::make(this, m_attachmentActions.addToBook);
    // A click on the tree brings the book list forward, unless the new-book page is in front.
    m_categories = new CategoryPage(
        m_session.pageContext(), m_bookActions.refresh,
        [this] {
            // This runs only when the tree is clicked, after the constructor has made m_pages and
            // createPages the pages, so the pointers are read then and not at construction.
            QWidget *page = m_pages->currentWidget();
            // With the new-book page in front, a tree click leaves it there; any other page gives
            // way to the book list.
            if (page != m_bookListPage && page != m_bookPage)
                m_pages->setCurrentWidget(m_bookListPage);
        },
        this);
    // The exchange and maintenance action sets are only made here; backup and the other exchange
    // handlers are connected later, once the pages exist.
    m_exchangeActions = ExchangeActions::make(this);
    m_maintenanceActions = MaintenanceActions::make(this);
    m_authorCommands = new AuthorCommands(this);
    m_accountCommands = new AccountCommands(this);
    // Only hetongadd's key is the action's own (added to the window in FormmainKeys.cpp); F5 and Del
    // act on the page or grid at hand, so on these actions they only name the key.
}

// The menu bar already exists (the constructor calls menuBar() first), so the items made here come
// before the context menus in a search by object name.
void Tmain::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu *books = bar->addMenu(withMnemonic(QStringLiteral("图书管理"), 'B'));
    books->setObjectName(QStringLiteral("MenuItem3"));
    addItem(books, "N9", m_bookActions.add, 'N');
    addItem(books, "N21", m_bookActions.edit, 'E');
    addItem(books, "N15", m_bookActions.remove, 'D');
    addItem(books, "N26", m_bookActions.batchImport, 'I');
    addItem(books, "N27", m_bookActions.batchExport, 'X');

    QMenu *backups = bar->addMenu(withMnemonic(QStringLiteral("数据备份"), 'D'));
    backups->setObjectName(QStringLiteral("N20"));
    addItem(backups, "N22", m_exchangeActions.backup, 'B');
    addItem(backups, "N23", m_exchangeActions.restore, 'R');
    addItem(backups, "N24", m_maintenanceActions.compact, 'C');
    addItem(backups, "N25", m_maintenanceActions.rebuildFullText, 'F');

    m_settingsMenu = bar->addMenu(withMnemonic(QStringLiteral("系统设置"), 'S'));
    m_settingsMenu->setObjectName(QStringLiteral("N6"));
    addItem(m_settingsMenu, "N18", m_exchangeActions.importAuthorWorkbook, 'I');
    addItem(m_settingsMenu, "N19", m_exchangeActions.importCategories, 'C');
    // The password window comes from m_companions, which createPages fills; the lambda reads it
    // when triggered, so it must not run before createPages.
    addCommand(m_settingsMenu, "MenuItem1", QStringLiteral("密码修改"), 'P',
               QStringLiteral("修改当前用户的登录密码"), [this] {
                   QWidget *window = m_companions.passwordWindow;
                   showFitted(window, this);
                   window->raise();
                   window->activateWindow();
               });
    // No handler is connected here; the status bar's notice link finds this item by its name
    // "dbmima" and triggers it.
    addCommand(m_settingsMenu, "dbmima", QStringLiteral("数据库密码"), 'K',
               QStringLiteral("用自己的密码重新加密整个数据库"));
    addCommand(m_settingsMenu, "MenuItem4", QStringLiteral("初始设置"), 'T',
               QStringLiteral("初始设置（暂无可设置的项目）"));
    // Kept in m_quit; closing the window through it goes through closeEvent, which saves the
    // layout.
    m_quit = addCommand(m_settingsMenu, "MenuItem2", QStringLiteral("退出"), 'X', QStringLiteral("关闭程序"),
                        [this] { close(); });

    QMenu *help = bar->addMenu(withMnemonic(QStringLiteral("帮助"), 'H'));
    help->setObjectName(QStringLiteral("N7"));
    addCommand(help, "N8", QStringLiteral("关于"), 'A',
               QStringLiteral("软件的版本、使用的库和许可证，以及介绍页的链接"), [this] { N8Click(); });
    // The page address is the site from Settings with a fixed path appended, opened in the system
    // browser by Shell::open.
    addCommand(help, "N16", QStringLiteral("问题反馈"), 'F', QStringLiteral("在浏览器中打开问题反馈页"),
               [] { Shell::open(QUrl(Settings::makerSite() + QStringLiteral("/zxly.asp"))); });
    addCommand(help, "N17", QStringLiteral("官方主页"), 'W', QStringLiteral("在浏览器中打开官方主页"),
               [] { Shell::open(QUrl(Settings::makerSite() + QStringLiteral("/"))); });

    // A QMenu hides its items' tool tips unless told to show them, so every menu that carries
    // tips, the context menus included, is switched on here.
    for (QMenu *menu :
         {books, backups, m_settingsMenu, help, m_categories->actions().treeMenu, m_bookActions.listMenu,
          m_authorCommands->gridMenu(), m_accountCommands->accountMenu(), m_bookActions.editorMenu,
          m_attachmentActions.stripMenu})
        menu->setToolTipsVisible(true);
}

// The bar is 46 pixels high; with 4-pixel margins above and below, its controls get 38.
QWidget *Tmain::createTopBar()
{
    auto *panel = new GradientPanel(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(46);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(m_categories->captionBar());
    row->addSpacing(24);
    row->addWidget(m_exchangeActions.formatChoice);
    row->addWidget(actionButton(panel, "BitBtn2", m_exchangeActions.exportAuthors));
    row->addWidget(actionButton(panel, "Button2", m_exchangeActions.importAuthors));
    // The last button is kept so Tab moves from it into the category tree.
    QPushButton *last = actionButton(panel, "Button1", m_exchangeActions.importAuthorWorkbook);
    row->addWidget(last);
    row->addStretch(1);
    // Tab goes through the whole bar before the tree, which the category page made first.
    QWidget::setTabOrder(last, m_categories->tree());
    return panel;
}

// The panel is 118 pixels high with 6-pixel margins, leaving 106 for the labels and the strip.
QWidget *Tmain::createBottomPanel()
{
    auto *panel = new GradientPanel(this, QColor(0xe4, 0xec, 0xf8), QColor(0xb8, 0xcd, 0xeb));
    panel->setObjectName(QStringLiteral("Panel3"));
    panel->setFixedHeight(118);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 6, 4, 6);

    // The category's labels and, over the same area, the attachment strip.
    auto *area = new QWidget(panel);
    auto *stack = new QGridLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_categories->labels(), 0, 0, Qt::AlignTop);
    // Both widgets share grid cell 0,0; the strip, made later, is stacked above the labels.
    m_strip = new AttachmentStrip(area); // made after the labels: it lies over them
    stack->addWidget(m_strip, 0, 0, Qt::AlignTop);
    row->addWidget(area, 1);

    // The area takes stretch 1 and the badge none, so the badge stays at its size in the
    // bottom-right corner.
    m_badge = new WebBadge(panel);
    row->addWidget(m_badge, 0, Qt::AlignRight | Qt::AlignBottom);
    return panel;
}

void Tmain::createStatusBar()
{
    QStatusBar *bar = createStatusPanes(this);
    m_searchCount = new QLabel(bar);
    m_searchCount->setObjectName(QStringLiteral("searchCount"));
    // Permanent widgets sit at the right end of the status bar, where temporary messages do not
    // cover them.
    bar->addPermanentWidget(m_searchCount);
    // While the catalogue has no database password, a link to 数据库密码.
    m_passwordNotice =
        new QLabel(QStringLiteral("尚未设置数据库密码：<a href=\"dbmima\">数据库密码</a>"), bar);
    m_passwordNotice->setToolTip(
        QStringLiteral("数据库只用程序内置的密码加密，拿到数据库文件的人都能打开它。"));
    m_passwordNotice->setObjectName(QStringLiteral("dbkeyNotice"));
    m_passwordNotice->setTextFormat(Qt::RichText);
    m_passwordNotice->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Hidden until showPasswordNotice finds the open file under the built-in key.
    m_passwordNotice->hide();
    connect(m_passwordNotice, &QLabel::linkActivated, this, [this] {
        // The link's href is not read; the notice runs 数据库密码 only while that menu item is enabled,
        // so an account without the right gets nothing from the link either.
        if (auto *item = findChild<QAction *>(QStringLiteral("dbmima")); item && item->isEnabled())
            item->trigger();
    });
    bar->addPermanentWidget(m_passwordNotice);
    setStatusBar(bar);
}

// Needs the constructor's m_pages and m_searchCount and the command sets of createCommands; the
// pages cannot be made before that.
void Tmain::createPages(Companions companions)
{
    m_companions = std::move(companions);
    const PageContext context = m_session.pageContext();
    // The category is asked for each time a page calls this, so it follows the tree's current
    // selection.
    const auto category = [this] { return m_categories->selectedCategory(); };
    m_bookListPage =
        new BookListPage(context, m_searchCount, category, m_bookActions.refresh, m_bookActions.search,
                         m_bookActions.remove, m_bookActions.add, m_bookActions.listMenu, m_pages);
    m_authorPage = m_authorCommands->createPage(context, m_pages);
    m_accountPage = m_accountCommands->createAccountPage(context, m_pages);
    m_bookPage =
        new BookEditorPage(context, m_session.editingExisting, m_session.currentBook, m_searchCount, category,
                           m_categories->tree(), m_bookActions.editorRefresh, m_bookActions.editorRemove,
                           m_attachmentActions.addToBook, m_bookActions.editorMenu, m_pages);
    // The editor page is given the list page's query, so both book grids show one list and a click
    // in either one reads the same current row.
    m_bookPage->shareBookList(m_bookListPage->bookList());
    m_permissionPage = m_accountCommands->createPermissionPage(context, m_pages);
    // Tabs are added in this order; refreshActionOf and the keys compare page widgets, not tab
    // indices.
    m_pages->addTab(m_bookListPage, QStringLiteral("图书列表"));
    m_pages->addTab(m_authorPage, QStringLiteral("作者资料"));
    m_pages->addTab(m_accountPage, QStringLiteral("用户列表"));
    m_pages->addTab(m_bookPage, QStringLiteral("新增图书"));
    m_pages->addTab(m_permissionPage, QStringLiteral("权限设置"));
    // The command sets are wired last, once every page they reach exists.
    wireCommands();
}
