#pragma once
#include "attachments/AttachmentChoices.h"
#include "platform/FDQuery.h"
#include "platform/PageContext.h"

#include <QWidget>
#include <functional>

class DBGridEh;
class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;

// The page "新增图书" (TabSheet4): the book editor, the attachment options and the list of the
// chosen category. The window's actions ht2shua and ht2del run the page's handlers; 修改 (hetongedit)
// shows the page and loads the list's current book into it.
class BookEditorPage : public QWidget {
    Q_OBJECT
public:
    // `loaded` and `currentBook` are the window's hte and htid, which the attachment strip shares;
    // `selectedCategory` is the key of the tree's chosen category (-1: none), where a book is saved;
    // `tree` takes the focus when a save needs a category first.
    BookEditorPage(const PageContext &context, bool &loaded, int &currentBook, QLabel *searchCount,
                   std::function<int()> selectedCategory, QWidget *tree, QAction *refresh, QAction *remove,
                   QAction *attach, QMenu *gridMenu, QWidget *parent);

    // The controls, with their object names (by which tests, settings and scripts find them).
    QLineEdit *numberEdit;        // RzEdit5, 图书编号
    QLineEdit *titleEdit;         // RzEdit1, 标题
    QLineEdit *publisherEdit;     // RzEdit2, 出版社
    QLineEdit *placeEdit;         // RzEdit6, 存放位置
    QTextEdit *summaryEdit;       // RzRichEdit1, 摘要
    QDateEdit *collectedDate;     // RzDateTimePicker1, 收藏日期
    QDateEdit *releaseDate;       // RzDateTimePicker2, 发行日期
    QLineEdit *valueEdit;         // RzEdit4, 图书金额
    QLineEdit *authorEdit;        // RzEdit3, 作者
    QPushButton *saveButton;      // RzBitBtn2, 保存
    QLabel *bookEditorState;      // a loaded book ("正在修改：…") or a new one ("新建")
    QPushButton *attachButton;    // RzBitBtn1, 添加附件
    QCheckBox *picturesOnlyBox;   // RzCheckBox1, 仅图片
    QLineEdit *pictureWidthEdit;  // RzEdit7, 宽
    QLineEdit *pictureHeightEdit; // RzEdit8, 高
    DBGridEh *bookGrid;           // DBGridEh4

    void ht2shuaExecute();
    void loadListBook(); // the list's current book into the editor, as 修改 does
    void RzBitBtn2Click();
    void ht2delExecute();
    void forgetLoaded(); // the next save adds a new book
    // 新增图书: the next save adds a new book; a book loaded for editing leaves the fields, which
    // start empty (dates today, value 0), while what was typed for a new book stays.
    void startNew();
    // The details (author, publisher, summary) of the PDF and EPUB files among `files`, just attached
    // to `book`, fill the book's empty fields: in the editor while it holds that book for editing,
    // otherwise in the stored book. Read on a thread of their own.
    void takeDetailsFrom(int book, const QStringList &files);
    // bookGrid shows `books`, the list page's book list, from its next refresh on: the two book grids
    // then share one result and one current row. Until then the page lists into a query of its own.
    void shareBookList(FDQuery &books) { m_bookList = &books; }
    // The choices set here for the files 添加附件 takes, for the attachment strip.
    AttachmentChoices attachmentChoices() const;

private:
    void createEditor();
    void showState();

    PageContext m_context;
    FDQuery m_ownBookList;
    FDQuery *m_bookList = &m_ownBookList;
    FDQuery m_bookRecord; // loads and saves of the editor
    bool &m_loaded;
    int &m_currentBook;
    QLabel *m_searchCount;
    std::function<int()> m_selectedCategory;
    QWidget *m_tree;
    QAction *m_refresh;
    QAction *m_attach;
    QWidget *m_editor = nullptr;
    QString m_loadedText;
    int m_loadedBook = 0;     // the book the editor holds while m_loaded: the one a save updates
    int m_loadedCategory = 0; // its category, which a save keeps
};
