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

    // The controls, with their object names (by which tests, settings and scripts find them).
    QLineEdit *nameEdit;         // RzEdit12, 名称
    QLineEdit *contactEdit;      // RzEdit11, 作者
    QLineEdit *phoneEdit;        // RzEdit9, 电话
    QLineEdit *addressEdit;      // RzEdit10, 地址
    QLineEdit *postcodeEdit;     // RzEdit14, 邮编
    QTextEdit *introductionEdit; // RzRichEdit2, 介绍
    QPushButton *saveButton;     // RzBitBtn3, 保存
    QLabel *authorEditorState;
    DBGridEh *authorGrid; // DBGridEh2

    bool wldwe = false; // the editor holds an existing author
    int wldwid = 0;     // its key

    void wanglaisuaExecute();
    void wldweditExecute();
    void RzBitBtn3Click();
    void wanglaidelExecute();
    void forgetLoaded();                           // the next save adds a new author
    FDQuery &authorList() { return m_authorList; } // behind authorGrid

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
