#pragma once
#include "attachments/AttachmentActions.h"
#include "books/BookActions.h"
#include "exchange/ExchangeActions.h"
#include "maintenance/MaintenanceActions.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class AboutWindow;
class AccountCommands;
class AccountPage;
class AttachmentStrip;
class AuthorCommands;
class AuthorPage;
class BookEditorPage;
class BookListPage;
class CategoryPage;
class PermissionPage;
class QAction;
class QImage;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class Session;
class Tshuju;
class WebBadge;

// The main window, in which all work is done after login. It assembles what the subsystems give it:
// their actions into the menu bar, their controls into the top bar, their pages into the page
// control (RzPageControl1), the category tree beside them and the attachment strip below; the
// subsystems' pages and command sets run the commands. Tests and scripts find every part by its
// object name.
class Tmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tmain(Session &session, QWidget *parent = nullptr);
    ~Tmain() override;

    // What the window works with beside its session, handed when its pages are made.
    struct Companions {
        Tshuju *data;                                                     // the exchange's working query
        QWidget *passwordWindow;                                          // 密码修改
        std::function<void(const QImage &, const QString &)> showPicture; // the attachment viewer
        std::function<void()> showLogin; // after a restore: the login window asks again
    };
    // Makes the pages with what they need from the program, then wires what spans them.
    void createPages(Companions companions);

    // Access rights of the session's account: disables and hides what it lacks. Every command checks
    // its right by the name it has in the map of Rights::commands().
    void applyRights();

    // The window's actions (its action list), in their order.
    QList<QAction *> actionList() const;

Q_SIGNALS:
    void closed(); // the program ends

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Construction (app/FormmainLayout.cpp).
    void createCommands();
    void createMenus();
    QWidget *createTopBar();
    QWidget *createBottomPanel();
    void createStatusBar();
    // The subsystems' command objects, once the pages exist (app/FormmainWiring.cpp).
    void wireCommands();
    void createShortcuts(); // app/FormmainKeys.cpp

    // The remembered layout (app/FormmainMemory.cpp).
    void restoreWindowLayout(); // window size and place, the tree's width
    void holdTreeWidth(int width);
    void restoreSelection(); // the category and the page, once the tree has loaded
    void saveLayout();

    // After the database file was replaced or reopened (a restore, a change of the database
    // password): the tree, the list of the page shown and the current book's attachments are read
    // again, so nothing on screen goes on showing the old file or a list cut short.
    void reloadShownData();
    // After a restore: the session ends, the login window asks again; `afterNextLogin` runs once
    // the window shows again.
    void returnToLogin(std::function<void()> afterNextLogin);
    void showPasswordNotice(); // shows or hides it as the open file's key is

    QAction *refreshActionOf(const QWidget *page) const; // the refresh a switch to `page` runs
    void RzPageControl1Change();
    void N8Click(); // 关于
    void FormShow();
    void FormClose();

    Session &m_session;
    Companions m_companions{};
    // The subsystems' actions and command sets, made with the window.
    AttachmentActions m_attachmentActions{};
    BookActions m_bookActions{};
    ExchangeActions m_exchangeActions{};
    MaintenanceActions m_maintenanceActions{};
    CategoryPage *m_categories = nullptr;
    AuthorCommands *m_authorCommands = nullptr;
    AccountCommands *m_accountCommands = nullptr;
    // The pages, made once the data module exists (createPages).
    BookListPage *m_bookListPage = nullptr;
    AuthorPage *m_authorPage = nullptr;
    AccountPage *m_accountPage = nullptr;
    BookEditorPage *m_bookPage = nullptr;
    PermissionPage *m_permissionPage = nullptr;
    // The frame's parts that its handlers use.
    QSplitter *m_splitter = nullptr;
    QTabWidget *m_pages = nullptr;
    AttachmentStrip *m_strip = nullptr;
    WebBadge *m_badge = nullptr;
    QLabel *m_searchCount = nullptr;
    QLabel *m_passwordNotice = nullptr;
    QMenu *m_settingsMenu = nullptr; // 系统设置
    QAction *m_quit = nullptr;       // 退出, the last item of 系统设置
    QPointer<AboutWindow> m_about;
    bool m_shown = false;
    std::function<void()> m_afterNextLogin; // see returnToLogin()
    QWidget *m_lastPage = nullptr;
};
