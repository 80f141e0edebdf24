#pragma once
#include <QList>
#include <QMainWindow>

class QAction;
class QCheckBox;
class QComboBox;
class QListWidget;
class QDateEdit;
class QTextEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class DBGridEh;
class GradientPanel;
class TTreeUtils;
class WebBadge;

// The main window, in which all work is done after login. Its handlers are defined in the folder of
// the subsystem they belong to; this header stays a plain list of the window's parts.
class Tmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tmain(QWidget *parent = nullptr);
    ~Tmain() override;

    // Fields shared by the pages.
    bool yonghue = false;   // the account editor holds an existing account
    bool wldwe = false;     // the author editor holds an existing author
    bool hte = false;       // the book editor holds an existing book
    int htid = 0;           // key of the current book
    int yonghuid = 0;       // key of the account in the editor
    int wldwid = 0;         // key of the author in the editor
    QList<QLabel *> ImageM; // pictures of the attachment strip
    QList<QLabel *> LabelM; // captions of the attachment strip
    QString ddd;            // key, as text, of the attachment chosen in the strip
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
    QTreeWidget *TreeView1;
    QTabWidget *RzPageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QWidget *TabSheet3;
    QWidget *TabSheet4;
    QWidget *TabSheet5;

    // The grids over the shared list query.
    DBGridEh *DBGridEh1; // books, "图书列表"
    DBGridEh *DBGridEh2; // authors
    DBGridEh *DBGridEh3; // accounts
    DBGridEh *DBGridEh4; // books, "新增图书"

    // "图书列表" bar.
    GradientPanel *Panel2;
    QPushButton *BitBtn1;
    QLineEdit *Edit1;
    QPushButton *Button4;
    QPushButton *RzBitBtn5;
    QTimer *searchTimer = nullptr; // searches a moment after the last keystroke in Edit1

    // "新增图书": the book editor and the attachment options.
    QLineEdit *RzEdit5; // book number
    QLineEdit *RzEdit1; // title
    QLineEdit *RzEdit2; // publisher
    QLineEdit *RzEdit6; // storage place
    QTextEdit *RzRichEdit1;
    QDateEdit *RzDateTimePicker1;
    QDateEdit *RzDateTimePicker2;
    QLineEdit *RzEdit4; // value
    QLineEdit *RzEdit3; // author
    QPushButton *RzBitBtn2;
    QCheckBox *RzCheckBox1;
    QLineEdit *RzEdit7;
    QLineEdit *RzEdit8;
    QPushButton *RzBitBtn1;
    QLabel *bookEditorState =
        nullptr; // whether the editor holds a loaded book ("正在修改：…") or a new one ("新建")

    // Bottom panel.
    GradientPanel *Panel3;
    QLabel *lblNodeCaption;
    QLabel *lblNodeIndex;
    QLabel *lblParentCaption;
    QLabel *lblParentIndex;
    QScrollArea *ScrollBox1;
    WebBadge *WebBrowser1;
    QStatusBar *StatusBar1;
    QLabel *searchCount = nullptr; // on the status bar: how many books the last search found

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

    // Category commands (tree/TreeCommands.cpp).
    void acAddExecute();
    void acAddChildExecute();
    void acEditExecute();
    void acDeleteExecute();
    void TreeView1Change();
    void TreeView1Click();
    void TreeView1DragDrop(QTreeWidgetItem *target);
    void TreeView1Edited(QTreeWidgetItem *node, const QString &text);

    // Book lists (books/BookListCommands.cpp).
    void htshuaxin();
    void applyBookListLayout(DBGridEh *grid, bool search);
    void htshuaExecute();
    void ht2shuaExecute();
    void htchaExecute();
    void searchAsTyped(); // the search box's pause timer: 模糊查找 while the list page is shown

    // Author register (authors/).
    QLineEdit *RzEdit12 = nullptr; // name
    QLineEdit *RzEdit11 = nullptr; // author
    QLineEdit *RzEdit9 = nullptr;  // telephone
    QLineEdit *RzEdit10 = nullptr; // address
    QLineEdit *RzEdit14 = nullptr; // postcode
    QTextEdit *RzRichEdit2 = nullptr;
    QPushButton *RzBitBtn3 = nullptr;
    QLabel *authorEditorState = nullptr;
    void setupAuthorPage(); // builds the page's editor and wires its commands
    void wanglaisuaExecute();
    void wldweditExecute();
    void RzBitBtn3Click();
    void wanglaidelExecute();

    // Accounts and the permission page (users/).
    QLineEdit *RzEdit16 = nullptr; // user name
    QLineEdit *RzEdit15 = nullptr; // post
    QLineEdit *RzEdit13 = nullptr; // password
    QTextEdit *RzRichEdit3 = nullptr;
    QPushButton *RzBitBtn4 = nullptr;
    QLabel *accountEditorState = nullptr;
    QComboBox *RzComboBox1 = nullptr;
    QListWidget *RzCheckList1 = nullptr;
    QListWidget *RzCheckList2 = nullptr;
    QListWidget *RzCheckList3 = nullptr;
    QListWidget *RzCheckList4 = nullptr;
    QPushButton *RzButton1 = nullptr; // 保存权限
    QPushButton *RzButton2 = nullptr; // 读入权限
    QPushButton *RzButton3 = nullptr; // 全选
    bool yonghupassEdited = false;    // the password box was typed in since the account was loaded
    QString yonghuhash;               // stored password hash of the account in the editor
    void setupAccountPages();
    void yonghushuaExecute();
    void yonghueditExecute();
    void RzBitBtn4Click();
    void yonghdelExecute();
    void quanxianExecute();
    void RzButton1Click();
    void RzButton2Click();    // 读入权限
    void RzButton3Click();    // 全选
    void RzComboBox1Change(); // shows the chosen account's rights
    // Access rights of the logged-in account (users/RightsEnforcement.cpp). Every command checks
    // its right by the name it has in the map of Rights::commands().
    struct RightsSession;
    std::shared_ptr<RightsSession> rightsSession; // none before the login
    void applyRights(int account); // loads the account's rights; disables and hides what it lacks
    bool hasRight(const char *command) const;
    void requireRight(const char *command) const; // DataError naming the missing right

    // Data exchange, backup and restore (exchange/).
    void setupExchangeCommands();
    void daochuExecute();
    void daoruExecute();
    void daoexclExecute();
    void daofenleiExecute();
    void beifenExecute();
    void huifuExecute();

    // Attachments: storage, strip and viewer (attachments/).
    void setupAttachmentCommands();
    void addfuExecute();
    void attachFiles(const QStringList &files); // the batch of 添加附件, after its checks and its dialog
    void dropFilesOnBook(const QStringList &files); // files dragged onto the book page or the strip
    void fuaddExecute();
    void fudelExecute();
    void fueditExecute();
    void xianshi(); // rebuilds the strip of the current book
    void DBGridEh1CellClick();
    void DBGridEh4CellClick();
    void imaClick(QLabel *sender);  // opens the attachment of a strip entry
    void DownClick(QLabel *sender); // remembers the pressed strip entry in ddd

    // Book editor (books/BookEditor.cpp).
    void hetongaddExecute();
    void hetongeditExecute();
    void htdelExecute();
    void ht2delExecute();
    void RzBitBtn2Click();

    // The editor-state labels, from the editors' flags (hte, wldwe, yonghue) and what they loaded.
    void showEditorStates();
    QString bookEditorLoaded, authorEditorLoaded, accountEditorLoaded;

    QAction *refreshActionOf(const QWidget *page) const; // the refresh a switch to `page` runs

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
    void createPages();
    void createBookEditor(QWidget *page); // books/BookEditorLayout.cpp
    void wireHandlers();

    bool m_shown = false;
    QWidget *m_lastPage = nullptr;
};
