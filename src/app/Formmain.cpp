#include "app/Formmain.h"
#include "app/AboutWindow.h"
#include "app/ReloadShown.h"
#include "app/formshuju.h"
#include "authors/AuthorPage.h"
#include "ebooks/FullTextIndexer.h"
#include "maintenance/DatabasePasswordCommand.h"
#include "platform/DBGridEh.h"
#include "platform/Guard.h"
#include "platform/PageContext.h"
#include "platform/ScreenFit.h"
#include "platform/Shell.h"
#include "security/DatabaseKey.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "session/WorkFolder.h"
#include "tree/CategoryCommands.h"
#include "tree/TreeUtils.h"
#include "users/Formpassedit.h"
#include "users/RightsEnforcement.h"
#include "widgets/EditorState.h"
#include "widgets/GradientPanel.h"
#include "widgets/WebBadge.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <utility>

Tmain::Tmain(Session &session, QWidget *parent) : QMainWindow(parent), m_session(session)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("电子图书管理软件"));
    resize(1093, 672 + 50); // the client area plus menu bar and status bar

    // The menu bar comes first among the window's children: a lookup by name finds its items before
    // those of the context menus the subsystems make with their actions.
    menuBar();
    createActions();
    createMenus();

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(createTopBar());

    // The tree starts 201 pixels wide and keeps its width when the window grows; the pages take the rest.
    mainSplitter = new QSplitter(Qt::Horizontal, central);
    mainSplitter->setObjectName(QStringLiteral("mainSplitter"));
    mainSplitter->setChildrenCollapsible(false);
    TreeView1 = new CategoryTreeView(mainSplitter);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setMinimumWidth(100);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    mainSplitter->addWidget(TreeView1);
    createPageControl();
    mainSplitter->addWidget(RzPageControl1);
    mainSplitter->setStretchFactor(0, 0);
    mainSplitter->setStretchFactor(1, 1);
    column->addWidget(mainSplitter, 1);
    column->addWidget(createBottomPanel());
    // On a small or scaled screen the window may be smaller than its pages need: they scroll then,
    // so every control stays reachable.
    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("mainScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(central);
    setCentralWidget(scroller);

    StatusBar1 = createStatusPanes(this);
    searchCount = new QLabel(StatusBar1);
    searchCount->setObjectName(QStringLiteral("searchCount"));
    StatusBar1->addPermanentWidget(searchCount);
    dbkeyNotice =
        new QLabel(QStringLiteral("尚未设置数据库密码：<a href=\"dbmima\">数据库密码</a>"), StatusBar1);
    dbkeyNotice->setToolTip(QStringLiteral("数据库只用程序内置的密码加密，拿到数据库文件的人都能打开它。"));
    dbkeyNotice->setObjectName(QStringLiteral("dbkeyNotice"));
    dbkeyNotice->setTextFormat(Qt::RichText);
    dbkeyNotice->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    dbkeyNotice->hide();
    connect(dbkeyNotice, &QLabel::linkActivated, this, [this] {
        if (auto *item = findChild<QAction *>(QStringLiteral("dbmima")); item && item->isEnabled())
            item->trigger();
    });
    StatusBar1->addPermanentWidget(dbkeyNotice);
    setStatusBar(StatusBar1);
    connect(mainSplitter, &QSplitter::splitterMoved, this, [this] { holdTreeWidth(TreeView1->width()); });
}

Tmain::~Tmain() = default;

// The connection, the account and its rights are the session's.
PageContext Tmain::pageContext()
{
    Session *session = &m_session;
    return PageContext{session->connection(), [session] { return session->account(); },
                       [session](const char *command) { return session->hasRight(command); },
                       [session](const char *command) { session->requireRight(command); }};
}

void Tmain::wirePages()
{
    wireHandlers();
    connect(m_permissionPage, &PermissionPage::ownRightsSaved, this, [this] {
        m_session.reloadRights();
        applyRights();
    });
    RightsEnforcement::watchHiddenPages(RzPageControl1);
    setupExchangeCommands();
    const PageContext context = pageContext();
    wireDatabasePassword(findChild<QAction *>(QStringLiteral("dbmima")),
                         {this, context.connection, context.account, [this] { reloadShownData(this); },
                          [this] { beifen->trigger(); }});
    setupAttachmentCommands();
    setupBatchCommands();
    setupReader();
    createShortcuts();
    holdTreeWidth(201); // once the pages are there: the splitter keeps room for their least width
}

void Tmain::wireHandlers()
{
    const std::pair<QAction *, void (Tmain::*)()> commands[] = {
        {acAdd, &Tmain::acAddExecute},         {acAddChild, &Tmain::acAddChildExecute},
        {acDelete, &Tmain::acDeleteExecute},   {acEdit, &Tmain::acEditExecute},
        {hetongadd, &Tmain::hetongaddExecute}, {hetongedit, &Tmain::hetongeditExecute},
    };
    // The handler is captured through a copy: clang before 16 cannot capture a structured binding.
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this, guarded([this, run = handler] { (this->*run)(); }));
    connect(m_bookPage->bookGrid, &DBGridEh::rowDoubleClicked, this,
            guarded([this] { hetongeditExecute(); }));

    m_categoryCommands = new CategoryCommands(
        pageContext(),
        {TreeView1, edtCaption, lblNodeCaption, lblNodeIndex, lblParentCaption, lblParentIndex, htshua},
        this);
    // A mouse press makes a node current before it selects it, so the change handler listens to the
    // selection itself: by then the selected node is the one clicked.
    connect(TreeView1, &CategoryTreeView::selectedNodeChanged, this, guarded([this] { TreeView1Change(); }));
    connect(TreeView1, &QTreeView::clicked, this, guarded([this] { TreeView1Click(); }));
    connect(TreeView1, &CategoryTreeView::dropped, this,
            [this](const QModelIndex &target) { runGuarded([this, target] { TreeView1DragDrop(target); }); });
    connect(TreeView1, &CategoryTreeView::edited, this, [this](const QModelIndex &node, const QString &text) {
        runGuarded([this, node, text] { TreeView1Edited(node, text); });
    });

    connect(RzPageControl1, &QTabWidget::currentChanged, this, guarded([this] { RzPageControl1Change(); }));
    connect(MenuItem1, &QAction::triggered, this, guarded([this] { MenuItem1Click(); }));
    connect(MenuItem2, &QAction::triggered, this, guarded([this] { MenuItem2Click(); }));
    connect(N8, &QAction::triggered, this, guarded([this] { N8Click(); }));
    connect(N16, &QAction::triggered, this, guarded([this] { N16Click(); }));
    connect(N17, &QAction::triggered, this, guarded([this] { N17Click(); }));
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(pos)); });
}

void Tmain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown) { // shown again after a login that followed a restore
        showPasswordNotice();
        if (m_afterNextLogin)
            QTimer::singleShot(0, this, std::exchange(m_afterNextLogin, {}));
        return;
    }
    m_shown = true;
    restoreWindowLayout(); // as the user left it at the last close
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        fitToScreen(this); // the design size, or the remembered one, where the screen has room for it
    runGuarded([this] { FormShow(); });
}

void Tmain::showPasswordNotice()
{
    dbkeyNotice->setVisible(m_session.connection().Params.value(QStringLiteral("Password")) ==
                            DatabaseKey::builtInKey());
}

void Tmain::FormShow()
{
    showPasswordNotice();
    m_bookPage->forgetLoaded();
    m_accountPage->forgetLoaded();
    m_authorPage->forgetLoaded();
    fillStatusPanes(this);
    WebBrowser1->Navigate(QStringLiteral("/17.htm"));
    TreeUtil = new TTreeUtils(TreeView1, &m_session.connection(), QStringLiteral("hetongfenname"),
                              QStringLiteral("ID"), QStringLiteral("PID"), QStringLiteral("Caption"),
                              QStringLiteral("图书分类"), this);
    // The remembered category and page come back once the tree holds the categories.
    connect(
        TreeUtil, &TTreeUtils::loadFinished, this, [this] { runGuarded([this] { restoreSelection(); }); },
        Qt::SingleShotConnection);
    m_categoryCommands->setTree(TreeUtil);
    TreeUtil->FillTree();
    RzPageControl1->setCurrentWidget(TabSheet1);
    m_lastPage = RzPageControl1->currentWidget();
}

// The category commands live with the tree; these names stay on the window.
void Tmain::acAddExecute() { m_categoryCommands->add(); }
void Tmain::acAddChildExecute() { m_categoryCommands->addChild(); }
void Tmain::acEditExecute() { m_categoryCommands->edit(); }
void Tmain::acDeleteExecute() { m_categoryCommands->remove(); }
void Tmain::TreeView1Change() { m_categoryCommands->selectionChanged(); }
void Tmain::TreeView1DragDrop(const QModelIndex &target) { m_categoryCommands->dropped(target); }
void Tmain::TreeView1Edited(const QModelIndex &node, const QString &text)
{
    m_categoryCommands->edited(node, text);
}

// A click on the tree brings the book list forward, unless the new-book page is in front.
void Tmain::TreeView1Click()
{
    QWidget *page = RzPageControl1->currentWidget();
    if (page != TabSheet1 && page != TabSheet4)
        RzPageControl1->setCurrentWidget(TabSheet1);
}

QAction *Tmain::refreshActionOf(const QWidget *page) const
{
    if (page == TabSheet1)
        return htshua;
    if (page == TabSheet2)
        return wanglaisua;
    if (page == TabSheet3)
        return yonghushua;
    if (page == TabSheet4)
        return ht2shua;
    if (page == TabSheet5)
        return quanxian;
    return nullptr;
}

void Tmain::RzPageControl1Change()
{
    if (!RzPageControl1->isTabVisible(RzPageControl1->currentIndex()))
        return; // a page the account may not view: nothing loads, and the rights watcher turns back
    QWidget *page = RzPageControl1->currentWidget();
    if (page == m_lastPage)
        return;
    m_lastPage = page;
    if (QAction *refresh = refreshActionOf(page))
        refresh->trigger();
}

void Tmain::MenuItem1Click()
{
    QWidget *window = m_companions.passwordWindow;
    showFitted(window, this);
    window->raise();
    window->activateWindow();
}

void Tmain::MenuItem2Click() { close(); }

// One About window at a time, modeless over the main window; the maker's pages are linked from it.
void Tmain::N8Click()
{
    if (!m_about) {
        m_about = new AboutWindow(this);
        m_about->setAttribute(Qt::WA_DeleteOnClose);
    }
    showFitted(m_about, this);
    m_about->raise();
    m_about->activateWindow();
}
void Tmain::N16Click() { Shell::open(QUrl(Settings::makerSite() + QStringLiteral("/zxly.asp"))); }
void Tmain::N17Click() { Shell::open(QUrl(Settings::makerSite() + QStringLiteral("/"))); }

void Tmain::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    runGuarded([this] { saveLayout(); }); // while the tree still has its selection
    runGuarded([this] { FormClose(); });
}

void Tmain::FormClose()
{
    ebooks::FullTextIndexer::end(this); // a book being read for the index is let go at once
    WorkFolder::removeScratchFolder();
    delete TreeUtil;
    TreeUtil = nullptr;
    Q_EMIT closed();
}
