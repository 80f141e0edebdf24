/*
 * Runs one copy of the program for the GUI tests, reaches its widgets and checks their layout. A
 * single Program lives in a file-level pointer: beginProgram replaces it, endProgram destroys it,
 * and the window accessors return null while none exists. programSession is the exception and
 * dereferences it without a check. AppFixture sets settings paths of its own and a quick key cost
 * before it begins the program, so start and login come after construction. The layout checks
 * return an empty string when everything fits, and otherwise one line per fault joined by
 * newlines. The lookups by object name end the test process through missingPart when a name is not
 * found.
 */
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

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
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
// The one program of the test process: null before beginProgram and after endProgram.
std::unique_ptr<Program> running;
}

// Unlike the accessors below, this has no null check, so call it only while a program runs.
Session &programSession() { return running->session(); }
Tlogin *loginWindow() { return running ? running->login() : nullptr; }
Tmain *mainWindow() { return running ? running->main() : nullptr; }
Tpassedit *passwordWindow() { return running ? running->passedit() : nullptr; }
Tshuju *dataModule() { return running ? running->shuju() : nullptr; }
Tfujian *pictureViewer() { return running ? running->fujian() : nullptr; }

// Destroys the program's windows and session; the accessors return null until beginProgram runs
// again.
void endProgram() { running.reset(); }

void beginProgram()
{
    running.reset(); // one program at a time, as one process runs one
    // Because the reset above has already run, the new Program is built when no older one is
    // alive. Assigning alone would build it while the old one still existed.
    running = std::make_unique<Program>();
}

AppFixture::AppFixture()
{
    // The windows remember their layout in the user's settings: each fixture keeps its own, beside
    // its working folder, so no test reads what another test (or the developer) left there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    // IniFormat gets the same folder, so settings opened in either format land in the fixture's
    // temporary directory.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // A database password's key at the least cost: the tests derive many (the cost is written in
    // each file, which opens at whatever cost it was made).
    DatabaseKey::setCost(DatabaseKey::Cost::Quick);
    // The program is created last, so its construction already sees the settings paths and the key
    // cost set above.
    beginProgram();
}

// The body runs before the members are destroyed, so the program ends while the fixture's folders
// and recorders still exist.
AppFixture::~AppFixture() { endProgram(); }

void AppFixture::start()
{
    // processEvents lets the show and any queued work run before the test goes on.
    loginWindow()->show();
    QCoreApplication::processEvents();
}

bool AppFixture::login(const QString &name, const QString &password)
{
    loginWindow()->Edit1->setText(name);
    loginWindow()->Edit2->setText(password);
    // A click on Panel1 submits the login, as the user does.
    QTest::mouseClick(loginWindow()->Panel1, Qt::LeftButton);
    // Success is read from the login window hiding itself. A refused login leaves it visible and
    // gives false.
    return !loginWindow()->isVisible();
}

bool waitForTree()
{
    // Null until the main window has made its loader, so calling this earlier gives false instead
    // of waiting.
    TTreeUtils *tree = categoryLoader(mainWindow());
    if (!tree)
        return false;
    // A tree that has already loaded returns at once, without waiting for a signal that has
    // already gone.
    if (!tree->isLoading())
        return true;
    QSignalSpy finished(tree, &TTreeUtils::loadFinished);
    // The spy only hears loadFinished after it is made. If the signal came between the check above
    // and the spy, the wait times out after 10 s, and the second isLoading check still reports
    // success.
    return finished.wait(10000) || !tree->isLoading();
}

bool selectCategory(int key)
{
    // The user's route: a left click on the node in the tree's viewport.
    CategoryTreeView *tree = categoryTree(mainWindow());
    // A key that is not in the tree fails without any click.
    if (!tree->indexOf(key).isValid())
        return false;
    if (tree->currentKey() == key && tree->currentIndex() == tree->indexOf(key))
        return true; // a second click on the selected node would start editing its caption
    // Clicks at the centre of the node's rectangle in viewport coordinates, so the view receives
    // an ordinary press and release.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->keyRect(key).center());
    // Succeeds only when the click moved the current key to this node.
    return tree->currentKey() == key;
}

QString cutStatusPanes(QWidget *window, const QStringList &paneNames)
{
    QStringList cut;
    for (const QString &name : paneNames) {
        // A pane that is not found is reported as missing instead of stopping, so a single run
        // checks every pane.
        auto *pane = window->findChild<QLabel *>(name);
        if (!pane) {
            cut << name + QStringLiteral(" missing");
            continue;
        }
        // The pane's rectangle in window coordinates: mapTo converts its origin through each
        // parent.
        const QRect placed(pane->mapTo(window, QPoint(0, 0)), pane->size());
        // The pixel width of the whole text in the pane's font. For example, 120 px of text in a
        // 100 px contents rect is reported as cut.
        const int needed = pane->fontMetrics().horizontalAdvance(pane->text());
        // Either fault is enough: lying partly outside the window, or a contents rect narrower
        // than the text.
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
    // At most 64 rows are measured, so long tables cost no more than that. A grid with no model
    // gets its titles checked only.
    const int rows = qMin(grid->model() ? grid->model()->rowCount() : 0, 64);
    for (int c = 0; c < grid->columnCount(); ++c) {
        // Hidden columns are skipped entirely.
        if (grid->isColumnHidden(c))
            continue;
        const QString title = grid->columnTitle(c);
        const int width = grid->columnWidth(c);
        // A column narrower than the width its title needs is reported.
        if (width < grid->titleWidth(c))
            cut << QStringLiteral("title %1: %2 < %3").arg(title).arg(width).arg(grid->titleWidth(c));
        // Cells wider than longText are let pass. With the default 360, a 500 px text in a 200 px
        // column is not reported, but a 300 px text is.
        for (int row = 0; row < rows; ++row)
            if (const int needed = grid->cellWidth(row, c); needed <= longText && width < needed)
                cut << QStringLiteral("%1 row %2 \"%3\": %4 < %5")
                           .arg(title)
                           .arg(row)
                           .arg(grid->model()->index(row, c).data().toString())
                           .arg(width)
                           .arg(needed);
        // The column's right edge in viewport coordinates. It is checked against the viewport
        // width only when onScreen is set.
        const int right = grid->columnViewportPosition(c) + width;
        if (onScreen && right > grid->viewport()->width())
            cut << QStringLiteral("%1 ends at %2, past %3")
                       .arg(title)
                       .arg(right)
                       .arg(grid->viewport()->width());
    }
    return cut.join(u'\n');
}

bool chooseInCombo(QComboBox *box, const QString &text)
{
    // findText matches the whole text, case-sensitively, by default. A hidden box cannot be
    // clicked, so it fails at once.
    const int wanted = box->findText(text);
    if (wanted < 0 || !box->isVisible())
        return false;
    // This first click opens the popup list.
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView *list = box->view();
    // qWaitFor polls for up to its default five seconds. A list that never shows gives false.
    if (!QTest::qWaitFor([list] { return list->isVisible(); }))
        return false;
    // The list ignores a release that could still belong to the click that opened it: the user's
    // second click comes later than a double click would.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // Built with the box's model column and root index, so the index addresses the row the popup
    // view shows even when these are not column 0 and the top level.
    const QModelIndex entry = list->model()->index(wanted, box->modelColumn(), box->rootModelIndex());
    list->scrollTo(entry);
    const QPoint where = list->visualRect(entry).center();
    // The pointer moves onto the entry before the click, as a user's pointer would.
    QTest::mouseMove(list->viewport(), where);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where);
    // Success needs both the popup closed and the box's current index moved to the wanted entry.
    return QTest::qWaitFor([box, wanted] { return !box->view()->isVisible(); }) &&
           box->currentIndex() == wanted;
}

namespace {
// inherits also accepts subclasses, so a custom button or view counts as a control.
bool isControl(const QWidget *w)
{
    return w->inherits("QLabel") || w->inherits("QAbstractButton") || w->inherits("QComboBox") ||
           w->inherits("QAbstractItemView") || w->inherits("QLineEdit");
}

// The controls the user sees on the page; the parts a control is made of are not counted apart.
QList<QWidget *> shownControls(QWidget *page)
{
    QList<QWidget *> controls;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        // Widgets hidden on the page, widgets that are not controls, and separate windows such as
        // popups are skipped.
        if (!w->isVisibleTo(page) || !isControl(w) || w->isWindow())
            continue;
        bool part = false;
        // A control with any control above it inside the page, such as a combo box's editor, is
        // part of that control and is not counted twice.
        for (QWidget *up = w->parentWidget(); up && up != page; up = up->parentWidget())
            part = part || isControl(up);
        if (!part)
            controls << w;
    }
    return controls;
}

// Empty when the control shows whole, otherwise what is cut. Labels and buttons are judged alone
// and return at once; an item view whose rows all fit falls through to the width check at the end.
QString cutCaption(QWidget *control)
{
    if (auto *label = qobject_cast<QLabel *>(control)) {
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        return label->contentsRect().width() < needed ? QStringLiteral("\"%1\" is %2 wide, needs %3")
                                                            .arg(label->text())
                                                            .arg(label->width())
                                                            .arg(needed)
                                                      : QString();
    }
    // A button is cut when it is narrower or lower than its minimum size hint, for example 60 x 20
    // against a hint of 75 x 23.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->width() < button->minimumSizeHint().width() ||
                       button->height() < button->minimumSizeHint().height()
                   ? QStringLiteral("\"%1\" is %2 x %3, needs %4 x %5")
                         .arg(button->text())
                         .arg(button->width())
                         .arg(button->height())
                         .arg(button->minimumSizeHint().width())
                         .arg(button->minimumSizeHint().height())
                   : QString();
    if (auto *list = qobject_cast<QAbstractItemView *>(control)) {
        // Only rows directly under the root index, in column 0, are checked, and the first row
        // outside the viewport ends the check. A view with no model goes straight to the width
        // check.
        for (int r = 0; list->model() && r < list->model()->rowCount(list->rootIndex()); ++r) {
            const QRect row = list->visualRect(list->model()->index(r, 0, list->rootIndex()));
            if (!list->viewport()->rect().contains(row))
                return QStringLiteral("row %1 at %2,%3 %4 x %5 outside %6 x %7")
                    .arg(r)
                    .arg(row.x())
                    .arg(row.y())
                    .arg(row.width())
                    .arg(row.height())
                    .arg(list->viewport()->width())
                    .arg(list->viewport()->height());
        }
    }
    // A least width set on the control stands for its hint, as in the layouts.
    const int needed =
        control->minimumWidth() > 0 ? control->minimumWidth() : control->minimumSizeHint().width();
    // For example, a minimumWidth of 120 on a control 100 wide gives "100 wide, needs 120",
    // whatever its hint.
    return control->width() < needed ? QStringLiteral("%1 wide, needs %2").arg(control->width()).arg(needed)
                                     : QString();
}

// The name used in messages: the object name first, then a label's text, and the class name last.
QString nameOf(const QWidget *w)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    if (auto *label = qobject_cast<const QLabel *>(w))
        return QStringLiteral("label \"%1\"").arg(label->text());
    return QString::fromLatin1(w->metaObject()->className());
}
} // namespace

// Positions are gathered first in page coordinates. Each control is then checked against the page
// rectangle, against its own caption and against each later control.
QString misplacedControls(QWidget *page)
{
    QStringList wrong;
    const QList<QWidget *> controls = shownControls(page);
    QList<QRect> places;
    for (QWidget *control : controls)
        places << QRect(control->mapTo(page, QPoint(0, 0)), control->size());
    for (int i = 0; i < controls.size(); ++i) {
        const QString name = nameOf(controls[i]);
        if (!page->rect().contains(places[i]))
            wrong << QStringLiteral("%1 at %2,%3 %4 x %5 outside the page's %6 x %7")
                         .arg(name)
                         .arg(places[i].x())
                         .arg(places[i].y())
                         .arg(places[i].width())
                         .arg(places[i].height())
                         .arg(page->width())
                         .arg(page->height());
        if (const QString cut = cutCaption(controls[i]); !cut.isEmpty())
            wrong << name + QStringLiteral(" cut: ") + cut;
        // j starts after i, so each overlapping pair is reported once, as the earlier control
        // overlapping the later one.
        for (int j = i + 1; j < controls.size(); ++j)
            if (places[i].intersects(places[j]))
                wrong << QStringLiteral("%1 overlaps %2").arg(name, nameOf(controls[j]));
    }
    return wrong.join(u'\n');
}

void missingPart(const QObject *root, const char *type, const QString &name)
{
    // qFatal ends the process, which the [[noreturn]] declaration relies on. A null root has no
    // object name, so it is described in words.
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
    // The book list page carries the object name TabSheet1, the same name tabSheet(window, 1)
    // looks up.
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
    // Unlike named, a missing loader gives null instead of stopping the test, which lets
    // waitForTree answer false before the main window has made it.
    return window ? window->findChild<TTreeUtils *>(QStringLiteral("TreeUtil")) : nullptr;
}
