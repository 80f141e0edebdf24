#pragma once
#include "authors/AuthorPage.h"
#include "books/BookActions.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "maintenance/MaintenanceActions.h"
#include "users/AccountPage.h"
#include "users/PermissionPage.h"

#include <QList>
#include <functional>
#include <QMainWindow>
#include <QPointer>
#include <memory>

struct PageContext;
class FDQuery;
class Session;
class Tshuju;
class QImage;

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QModelIndex;
class AttachmentStrip;
class GradientPanel;
class TTreeUtils;
class CategoryCommands;
class CategoryTreeView;
class WebBadge;
class AboutWindow;
class AuthorCommands;
class AccountCommands;

// The main window, in which all work is done after login. Its handlers are defined in the folder of
// the subsystem they belong to; this header stays a plain list of the window's parts.
class Tmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tmain(Session &session, QWidget *parent = nullptr);
    ~Tmain() override;

    TTreeUtils *TreeUtil = nullptr;

    // Top bar.
    GradientPanel *Panel1;
    QLineEdit *edtCaption;
    QPushButton *btnAdd;
    QPushButton *btnAddChild;
    QRadioButton *RadioButton1;
    QRadioButton *RadioButton2;
    QPushButton *BitBtn2;
    QPushButton *Button2;
    QPushButton *Button1;

    // Tree and pages, side by side in a splitter: the user may widen the tree.
    QSplitter *mainSplitter = nullptr;
    CategoryTreeView *TreeView1;
    QTabWidget *RzPageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QWidget *TabSheet3;
    QWidget *TabSheet4;
    QWidget *TabSheet5;

    // Bottom panel.
    GradientPanel *Panel3;
    QLabel *lblNodeCaption;
    QLabel *lblNodeIndex;
    QLabel *lblParentCaption;
    QLabel *lblParentIndex;
    AttachmentStrip *ScrollBox1; // the current book's attachments and their commands
    WebBadge *WebBrowser1;
    QStatusBar *StatusBar1;
    QLabel *searchCount = nullptr; // on the status bar: how many books the last search found
    // On the status bar while the catalogue has no database password, with a link to 数据库密码.
    QLabel *dbkeyNotice = nullptr;
    void showPasswordNotice(); // shows or hides it as the open file's key is

    // Menus.
    QMenu *MenuItem3; // 图书管理
    QMenu *N20;       // 数据备份
    QMenu *N6;        // 系统设置
    QMenu *N7;        // 帮助
    QAction *MenuItem1, *MenuItem4, *MenuItem2, *N8, *N16, *N17;
    QMenu *PopupMenu1, *PopupMenu2, *PopupMenu3, *PopupMenu4, *PopupMenu5, *PopupMenu6;

    // The action list, in its order.
    QAction *acAdd, *acAddChild, *acDelete, *acEdit, *hetongadd, *htdel, *hetongedit, *htshua, *htcha, *daoru,
        *daochu, *daoexcl, *daofenlei, *beifen, *huifu, *wanglaisua, *yonghushua, *quanxian, *yonghdel,
        *wanglaidel, *yonghuedit, *wldwedit, *ht2shua, *ht2del, *fudel, *fuedit, *fuadd, *addfu;
    QList<QAction *> actionList() const;

    // Frame handlers.
    void FormShow();
    void FormClose();
    void RzPageControl1Change();
    void MenuItem1Click();
    void MenuItem2Click();
    void N8Click();
    void N16Click();
    void N17Click();

    // Category commands (tree/CategoryCommands.cpp).
    void acAddExecute();
    void acAddChildExecute();
    void acEditExecute();
    void acDeleteExecute();
    void TreeView1Change();
    void TreeView1Click();
    void TreeView1DragDrop(const QModelIndex &target);
    void TreeView1Edited(const QModelIndex &node, const QString &text);

    // Book commands whose handlers switch pages (app/FormmainBooks.cpp); the pages do the rest.
    void hetongaddExecute();
    void hetongeditExecute();
    void searchAsTyped(); // the search box's pause timer: 模糊查找 while the list page is shown

    // The pages, made once the data module exists (createPages); each is also its TabSheet.
    BookListPage *bookListPage() const { return m_bookListPage; }
    BookEditorPage *bookPage() const { return m_bookPage; }
    AuthorPage *authorPage() const { return m_authorPage; }
    AccountPage *accountPage() const { return m_accountPage; }
    PermissionPage *permissionPage() const { return m_permissionPage; }
    // What the window works with beside its session, handed when its pages are made.
    struct Companions {
        Tshuju *data;                                                     // the queries the pages share
        QWidget *passwordWindow;                                          // 密码修改
        std::function<void(const QImage &, const QString &)> showPicture; // the attachment viewer
        std::function<void()> showLogin; // after a restore: the login window asks again
    };
    // Makes the pages with what they need from the program, then wires what spans them.
    void createPages(Companions companions);
    // What a page is handed when it is made.
    PageContext pageContext();

    // Access rights of the session's account (app/FormmainRights.cpp): disables and hides what it
    // lacks. Every command checks its right by the name it has in the map of Rights::commands().
    void applyRights();

    // Data exchange, backup and restore (exchange/).
    void setupExchangeCommands();
    void daochuExecute();
    void daoruExecute();
    void daoexclExecute();
    void daofenleiExecute();
    void beifenExecute();
    void huifuExecute();
    // After a restore: the session ends, the login window asks again.
    void returnToLogin(std::function<void()> afterNextLogin = {});
    void yasuoExecute(); // 压缩数据库
    // 重建全文索引
    void suoyinExecute();

    // Attachments (app/FormmainAttachments.cpp): the strip runs them; the window keeps their names.
    void setupAttachmentCommands();
    void addfuExecute();
    void fuaddExecute();
    void fudelExecute();
    void fueditExecute();
    void xianshi(); // rebuilds the strip of the current book

    // 批量导入电子书 and 导出电子书 (app/FormmainBatch.cpp, books/BatchCommands).
    void setupBatchCommands();
    // The reader (app/FormmainReader.cpp): 阅读 on the strip's entry, on the list's book, at a hit.
    QAction *yuedu = nullptr;         // 阅读
    QAction *shuangjiyuedu = nullptr; // 系统设置: "双击时在程序内阅读"
    void setupReader();
    void yueduExecute();
    void yueduBookExecute(); // the first e-book of the list's current book
    void readAttachment(qint64 attachment, const QString &findText = {});
    void readAtHit(); // a click on 全文片段: the book's file that holds the words typed
    void DBGridEh1CellClick();
    void DBGridEh4CellClick();

    QAction *refreshActionOf(const QWidget *page) const; // the refresh a switch to `page` runs

Q_SIGNALS:
    void closed(); // the program ends

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createShortcuts();     // app/FormmainKeys.cpp
    void restoreWindowLayout(); // app/FormmainMemory.cpp: window size and place, the tree's width
    void restoreSelection();    // the category and the page, once the tree has loaded
    void saveLayout();
    void holdTreeWidth(int width);
    void createActions();
    void createMenus();
    QWidget *createTopBar();
    QWidget *createBottomPanel();
    void createPageControl();
    void wirePages(); // the handlers that span the pages, once they exist
    void wireHandlers();

    int selectedCategory() const; // the tree's chosen category, -1 when none
    Session &m_session;
    Companions m_companions{};
    BookListPage *m_bookListPage = nullptr;
    BookEditorPage *m_bookPage = nullptr;
    AuthorPage *m_authorPage = nullptr;
    AccountPage *m_accountPage = nullptr;
    PermissionPage *m_permissionPage = nullptr;
    CategoryCommands *m_categoryCommands = nullptr;
    AuthorCommands *m_authorCommands = nullptr;
    AccountCommands *m_accountCommands = nullptr;
    BookActions m_bookActions{};
    MaintenanceActions m_maintenanceActions{};
    QPointer<AboutWindow> m_about;
    bool m_shown = false;
    std::function<void()> m_afterNextLogin; // see returnToLogin()
    QWidget *m_lastPage = nullptr;
};
