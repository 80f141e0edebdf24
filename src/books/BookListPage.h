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

    GradientPanel *Panel2;
    QPushButton *BitBtn1;   // 模糊查找
    QLineEdit *Edit1;       // the search box
    QCheckBox *quanwen;     // 全文: the search also looks into the books' files
    QPushButton *Button4;   // 删除
    QPushButton *RzBitBtn5; // 新增图书
    QTimer *searchTimer;    // searches a moment after the last keystroke in Edit1
    DBGridEh *DBGridEh1;

    void htshuaExecute();
    void htchaExecute();
    void htdelExecute();

    // The book list behind DBGridEh1: the category's books or the search's. The book editor's grid
    // shows the same result (one current row for both), and the commands on "the list's book" read it.
    FDQuery &bookList() { return m_bookList; }

private:
    PageContext m_context;
    FDQuery m_bookList;
    QLabel *m_searchCount;
    std::function<int()> m_selectedCategory;
    QAction *m_refresh;
};
