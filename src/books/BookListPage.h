#pragma once
#include "platform/FDQuery.h"
#include "platform/PageContext.h"

#include <QWidget>
#include <functional>

class DBGridEh;
class GradientPanel;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

// The page "图书列表" (TabSheet1): the search bar above the list of books, and its commands. The
// window's actions htshua, htcha and htdel run the page's handlers.
class BookListPage : public QWidget {
    Q_OBJECT
public:
    // `searchCount` is the status bar's count of the books a search found; `selectedCategory` the
    // key of the tree's chosen category, -1 when none is chosen.
    BookListPage(const PageContext &context, QLabel *searchCount, std::function<int()> selectedCategory,
                 QAction *refresh, QAction *search, QAction *remove, QAction *add, QMenu *gridMenu,
                 QWidget *parent);

    // The controls, with their object names (by which tests, settings and scripts find them).
    GradientPanel *searchBar;   // Panel2
    QPushButton *searchButton;  // BitBtn1, 模糊查找
    QLineEdit *searchEdit;      // Edit1
    QCheckBox *contentsBox;     // quanwen, 全文: the search also looks into the books' files
    QPushButton *deleteButton;  // Button4, 删除
    QPushButton *newBookButton; // RzBitBtn5, 新增图书
    QTimer *searchTimer;        // searches a moment after the last keystroke in searchEdit
    DBGridEh *bookGrid;         // DBGridEh1

    void htshuaExecute();
    void htchaExecute();
    void htdelExecute();

    // The book list behind bookGrid: the category's books or the search's. The book editor's grid
    // shows the same result (one current row for both), and the commands on "the list's book" read it.
    FDQuery &bookList() { return m_bookList; }

private:
    PageContext m_context;
    FDQuery m_bookList;
    QLabel *m_searchCount;
    std::function<int()> m_selectedCategory;
    QAction *m_refresh;
};
