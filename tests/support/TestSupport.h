#pragma once
#include "coresupport/CoreTestSupport.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/PageContext.h"
#include "platform/Shell.h"
#include "session/Session.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// The real start-up in a fresh working folder: the five windows, dialogs and shell recorded.
class AppFixture {
public:
    AppFixture();
    ~AppFixture();
    // Shows the login window, which opens or creates the database.
    void start();
    // Types the name and password and clicks the login panel; true when the main window opened.
    bool login(const QString &name = QStringLiteral("Admin"),
               const QString &password = QStringLiteral("580917"));

    TempWorkFolder folder;
    QTemporaryDir settings; // the user's settings (QSettings) of this fixture's runs
    Dialogs::Recorder dialogs;
    Shell::Recorder shell;
};

class Tlogin;
class Tmain;
class Tpassedit;
class Tshuju;
class Tfujian;

// The program the fixture started (app/Startup.h's Program): its session and its windows.
Session &programSession();
Tlogin *loginWindow();
Tmain *mainWindow();
Tpassedit *passwordWindow();
Tshuju *dataModule();
Tfujian *pictureViewer();
// Ends the program, its windows and its session, as a quit does; beginProgram starts it again in the
// same working folder (nothing shown until start()).
void endProgram();
void beginProgram();

// Waits until the main window's category tree has finished loading; false on a timeout.
bool waitForTree();
// Selects the category with this key by a mouse click on the main window's tree (0: the root); false when
// missing or not selected by the click.
bool selectCategory(int key);

class QWidget;
// Empty when each named pane of the window's status bar lies inside the window and is wide enough
// for its whole text; otherwise what is cut.
QString cutStatusPanes(QWidget *window, const QStringList &paneNames);

class DBGridEh;
// Empty when every shown column of the grid is as wide as its title with the sort arrow and, for the
// rows read (the first 64 at most), as its cells' texts up to `longText` pixels; with `onScreen`,
// also when every column ends inside the grid's viewport. Otherwise what is cut.
QString cutGridColumns(DBGridEh *grid, bool onScreen, int longText = 360);

class QComboBox;
// Chooses the entry of `box` with this text as a user does: a click on the box drops its list down,
// a click on the entry in that list chooses it. False when there is no such entry or the clicks did
// not choose it.
bool chooseInCombo(QComboBox *box, const QString &text);

// Empty when every control shown on `page` (label, button, box, list) lies inside it, overlaps no
// other, shows its caption whole and, for a list, shows every row; otherwise what is wrong.
QString misplacedControls(QWidget *page);

// Lookups of the main window's parts by their object names, as a test reaches a control. A part that
// is missing stops the test program at once, naming what it looked for.
[[noreturn]] void missingPart(const QObject *root, const char *type, const QString &name);
template<typename T>
T *named(const QObject *root, const QString &name)
{
    T *found = root ? root->findChild<T *>(name) : nullptr;
    if (!found)
        missingPart(root, T::staticMetaObject.className(), name);
    return found;
}

class AccountPage;
class AttachmentStrip;
class AuthorPage;
class BookEditorPage;
class BookListPage;
class CategoryPage;
class CategoryTreeView;
class PermissionPage;
class QAction;
class QMenu;
class QTabWidget;
class TTreeUtils;

QTabWidget *pageControl(const QObject *window);          // RzPageControl1
QWidget *tabSheet(const QObject *window, int number);    // TabSheet1 .. TabSheet5
BookListPage *bookListPage(const QObject *window);       // TabSheet1
AuthorPage *authorPage(const QObject *window);           // TabSheet2
AccountPage *accountPage(const QObject *window);         // TabSheet3
BookEditorPage *bookPage(const QObject *window);         // TabSheet4
PermissionPage *permissionPage(const QObject *window);   // TabSheet5
CategoryTreeView *categoryTree(const QObject *window);   // TreeView1
CategoryPage *categoryPage(const QObject *window);       // the tree with its commands
AttachmentStrip *attachmentStrip(const QObject *window); // ScrollBox1
QAction *action(const QObject *window, const char *name);
QMenu *menu(const QObject *window, const char *name);
// The loader of the category tree, made when the main window is first shown: null before.
TTreeUtils *categoryLoader(const QObject *window);
