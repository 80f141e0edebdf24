#pragma once
#include "platform/FDCommand.h"
#include "platform/FDQuery.h"
#include "platform/PageContext.h"

#include <QWidget>

class DBGridEh;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;

// The page "作者资料" (TabSheet2): the author editor above the list of authors, and its commands.
// The window's actions wanglaisua, wldwedit and wanglaidel run the page's handlers.
class AuthorPage : public QWidget {
    Q_OBJECT
public:
    AuthorPage(const PageContext &context, QAction *refresh, QAction *edit, QAction *remove, QMenu *gridMenu,
               QWidget *parent);

    QLineEdit *RzEdit12; // name
    QLineEdit *RzEdit11; // author
    QLineEdit *RzEdit9;  // telephone
    QLineEdit *RzEdit10; // address
    QLineEdit *RzEdit14; // postcode
    QTextEdit *RzRichEdit2;
    QPushButton *RzBitBtn3; // 保存
    QLabel *authorEditorState;
    DBGridEh *DBGridEh2;

    bool wldwe = false; // the editor holds an existing author
    int wldwid = 0;     // its key

    void wanglaisuaExecute();
    void wldweditExecute();
    void RzBitBtn3Click();
    void wanglaidelExecute();
    void forgetLoaded();                           // the next save adds a new author
    FDQuery &authorList() { return m_authorList; } // behind DBGridEh2

private:
    int currentAuthorId();
    void showState();

    PageContext m_context;
    // The page's own statements: no other page moves the list's cursor or reopens it with rows of
    // another table.
    FDQuery m_authorList;
    FDQuery m_authorRecord; // loads and saves of the editor
    FDCommand m_statements;
    QAction *m_refresh;
    QWidget *m_editor;
    QString m_loadedName;
};
