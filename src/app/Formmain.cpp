#include "app/Formmain.h"
#include "app/AboutWindow.h"
#include "attachments/AttachmentStrip.h"
#include "authors/AuthorCommands.h"
#include "authors/AuthorPage.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "ebooks/FullTextIndexer.h"
#include "platform/Guard.h"
#include "platform/ScreenFit.h"
#include "security/DatabaseKey.h"
#include "session/Session.h"
#include "session/WorkFolder.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"
#include "users/AccountCommands.h"
#include "users/AccountPage.h"
#include "users/PermissionPage.h"
#include "widgets/WebBadge.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

Tmain::Tmain(Session &session, QWidget *parent) : QMainWindow(parent), m_session(session)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("电子图书管理软件"));
    resize(1093, 672 + 50); // the client area plus menu bar and status bar

    // The menu bar comes first among the window's children: a lookup by name finds its items before
    // those of the context menus the subsystems make with their actions.
    menuBar();
    createCommands();
    createMenus();

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(createTopBar());

    // The tree starts 201 pixels wide and keeps its width when the window grows; the pages take the rest.
    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("mainSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_categories->tree());
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("RzPageControl1"));
    m_splitter->addWidget(m_pages);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    column->addWidget(m_splitter, 1);
    column->addWidget(createBottomPanel());
    // On a small or scaled screen the window may be smaller than its pages need: they scroll then,
    // so every control stays reachable.
    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("mainScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(central);
    setCentralWidget(scroller);
    createStatusBar();
    connect(m_splitter, &QSplitter::splitterMoved, this,
            [this] { holdTreeWidth(m_categories->tree()->width()); });
}

Tmain::~Tmain() = default;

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
    m_passwordNotice->setVisible(m_session.connection().Params.value(QStringLiteral("Password")) ==
                                 DatabaseKey::builtInKey());
}

void Tmain::FormShow()
{
    showPasswordNotice();
    m_bookPage->forgetLoaded();
    m_accountPage->forgetLoaded();
    m_authorPage->forgetLoaded();
    fillStatusPanes(this);
    m_badge->Navigate(QStringLiteral("/17.htm"));
    // The remembered category and page come back once the tree holds the categories.
    m_categories->load([this] { restoreSelection(); });
    m_pages->setCurrentWidget(m_bookListPage);
    m_lastPage = m_pages->currentWidget();
}

QAction *Tmain::refreshActionOf(const QWidget *page) const
{
    const std::pair<const QWidget *, QAction *> refreshes[] = {
        {m_bookListPage, m_bookActions.refresh},
        {m_authorPage, m_authorCommands->refresh()},
        {m_accountPage, m_accountCommands->refreshAccounts()},
        {m_bookPage, m_bookActions.editorRefresh},
        {m_permissionPage, m_accountCommands->refreshRights()},
    };
    for (const auto &[shown, refresh] : refreshes)
        if (shown == page)
            return refresh;
    return nullptr;
}

void Tmain::RzPageControl1Change()
{
    if (!m_pages->isTabVisible(m_pages->currentIndex()))
        return; // a page the account may not view: nothing loads, and the rights watcher turns back
    QWidget *page = m_pages->currentWidget();
    if (page == m_lastPage)
        return;
    m_lastPage = page;
    if (QAction *refresh = refreshActionOf(page))
        refresh->trigger();
}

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
    m_categories->unload();
    Q_EMIT closed();
}
