#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStrip.h"
#include "authors/AuthorPage.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "platform/DBGridEh.h"
#include "security/DatabaseKey.h"
#include "support/TestSupport.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"
#include "users/AccountPage.h"
#include "users/PermissionPage.h"
#include "widgets/GradientPanel.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace {
std::unique_ptr<Program> running;
}

Session &programSession() { return running->session(); }
Tlogin *loginWindow() { return running ? running->login() : nullptr; }
Tmain *mainWindow() { return running ? running->main() : nullptr; }
Tpassedit *passwordWindow() { return running ? running->passedit() : nullptr; }
Tshuju *dataModule() { return running ? running->shuju() : nullptr; }
Tfujian *pictureViewer() { return running ? running->fujian() : nullptr; }

void endProgram() { running.reset(); }

void beginProgram()
{
    running.reset(); // one program at a time, as one process runs one
    running = std::make_unique<Program>();
}

AppFixture::AppFixture()
{
    // The windows remember their layout in the user's settings: each fixture keeps its own, beside
    // its working folder, so no test reads what another test (or the developer) left there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // A database password's key at the least cost: the tests derive many (the cost is written in
    // each file, which opens at whatever cost it was made).
    DatabaseKey::setCost(DatabaseKey::Cost::Quick);
    beginProgram();
}

AppFixture::~AppFixture() { endProgram(); }

void AppFixture::start()
{
    loginWindow()->show();
    QCoreApplication::processEvents();
}

bool AppFixture::login(const QString &name, const QString &password)
{
    loginWindow()->Edit1->setText(name);
    loginWindow()->Edit2->setText(password);
    QTest::mouseClick(loginWindow()->Panel1, Qt::LeftButton);
    return !loginWindow()->isVisible();
}

PageQueries::PageQueries(Session &session) : m_session(session) {}

PageContext PageQueries::context()
{
    Session *session = &m_session;
    return PageContext{session->connection(), [session] { return session->account(); },
                       [session](const char *command) { return session->hasRight(command); },
                       [session](const char *command) { session->requireRight(command); }};
}

bool waitForTree()
{
    TTreeUtils *tree = categoryLoader(mainWindow());
    if (!tree)
        return false;
    if (!tree->isLoading())
        return true;
    QSignalSpy finished(tree, &TTreeUtils::loadFinished);
    return finished.wait(10000) || !tree->isLoading();
}

bool selectCategory(int key)
{
    // The user's route: a left click on the node in the tree's viewport.
    CategoryTreeView *tree = categoryTree(mainWindow());
    if (!tree->indexOf(key).isValid())
        return false;
    if (tree->currentKey() == key && tree->currentIndex() == tree->indexOf(key))
        return true; // a second click on the selected node would start editing its caption
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->keyRect(key).center());
    return tree->currentKey() == key;
}

QString cutStatusPanes(QWidget *window, const QStringList &paneNames)
{
    QStringList cut;
    for (const QString &name : paneNames) {
        auto *pane = window->findChild<QLabel *>(name);
        if (!pane) {
            cut << name + QStringLiteral(" missing");
            continue;
        }
        const QRect placed(pane->mapTo(window, QPoint(0, 0)), pane->size());
        const int needed = pane->fontMetrics().horizontalAdvance(pane->text());
        if (!window->rect().contains(placed) || pane->contentsRect().width() < needed)
            cut << QStringLiteral("%1 \"%2\": %3 wide at %4 in %5 x %6, its text needs %7")
                       .arg(name, pane->text())
                       .arg(pane->contentsRect().width())
                       .arg(placed.x())
                       .arg(window->width())
                       .arg(window->height())
                       .arg(needed);
    }
    return cut.join(u'\n');
}

QString cutGridColumns(DBGridEh *grid, bool onScreen, int longText)
{
    QStringList cut;
    const int rows = qMin(grid->model() ? grid->model()->rowCount() : 0, 64);
    for (int c = 0; c < grid->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        const QString title = grid->columnTitle(c);
        const int width = grid->columnWidth(c);
        if (width < grid->titleWidth(c))
            cut << QStringLiteral("title %1: %2 < %3").arg(title).arg(width).arg(grid->titleWidth(c));
        for (int row = 0; row < rows; ++row)
            if (const int needed = grid->cellWidth(row, c); needed <= longText && width < needed)
                cut << QStringLiteral("%1 row %2 \"%3\": %4 < %5")
                           .arg(title)
                           .arg(row)
                           .arg(grid->model()->index(row, c).data().toString())
                           .arg(width)
                           .arg(needed);
        const int right = grid->columnViewportPosition(c) + width;
        if (onScreen && right > grid->viewport()->width())
            cut << QStringLiteral("%1 ends at %2, past %3")
                       .arg(title)
                       .arg(right)
                       .arg(grid->viewport()->width());
    }
    return cut.join(u'\n');
}

void missingPart(const QObject *root, const char *type, const QString &name)
{
    qFatal("no %s named \"%s\" under %s", type, qPrintable(name),
           root ? qPrintable(root->objectName()) : "a window that is not there");
}

QTabWidget *pageControl(const QObject *window)
{
    return named<QTabWidget>(window, QStringLiteral("RzPageControl1"));
}

QWidget *tabSheet(const QObject *window, int number)
{
    return named<QWidget>(window, QStringLiteral("TabSheet%1").arg(number));
}

BookListPage *bookListPage(const QObject *window)
{
    return named<BookListPage>(window, QStringLiteral("TabSheet1"));
}
AuthorPage *authorPage(const QObject *window)
{
    return named<AuthorPage>(window, QStringLiteral("TabSheet2"));
}
AccountPage *accountPage(const QObject *window)
{
    return named<AccountPage>(window, QStringLiteral("TabSheet3"));
}
BookEditorPage *bookPage(const QObject *window)
{
    return named<BookEditorPage>(window, QStringLiteral("TabSheet4"));
}
PermissionPage *permissionPage(const QObject *window)
{
    return named<PermissionPage>(window, QStringLiteral("TabSheet5"));
}

CategoryTreeView *categoryTree(const QObject *window)
{
    return named<CategoryTreeView>(window, QStringLiteral("TreeView1"));
}

CategoryPage *categoryPage(const QObject *window)
{
    return named<CategoryPage>(window, QStringLiteral("categoryPage"));
}

AttachmentStrip *attachmentStrip(const QObject *window)
{
    return named<AttachmentStrip>(window, QStringLiteral("ScrollBox1"));
}

QAction *action(const QObject *window, const char *name)
{
    return named<QAction>(window, QString::fromLatin1(name));
}

QMenu *menu(const QObject *window, const char *name)
{
    return named<QMenu>(window, QString::fromLatin1(name));
}

TTreeUtils *categoryLoader(const QObject *window)
{
    return window ? window->findChild<TTreeUtils *>(QStringLiteral("TreeUtil")) : nullptr;
}
