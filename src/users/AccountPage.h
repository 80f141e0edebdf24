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

// The page "用户列表" (TabSheet3): the account editor above the list of accounts, and its commands.
// The window's actions yonghushua, yonghuedit and yonghdel run the page's handlers.
class AccountPage : public QWidget {
    Q_OBJECT
public:
    AccountPage(const PageContext &context, QAction *refresh, QAction *edit, QAction *remove, QMenu *gridMenu,
                QWidget *parent);

    // The controls, with their object names (by which tests, settings and scripts find them).
    QLineEdit *userNameEdit; // RzEdit16, 用户
    QLineEdit *postEdit;     // RzEdit15, 职务
    QLineEdit *passwordEdit; // RzEdit13, 密码
    QTextEdit *remarkEdit;   // RzRichEdit3, 备注
    QPushButton *saveButton; // RzBitBtn4, 保存
    QLabel *accountEditorState;
    DBGridEh *accountGrid; // DBGridEh3

    bool yonghue = false;          // the editor holds an existing account
    int yonghuid = 0;              // its key
    bool yonghupassEdited = false; // the password box was typed in since the account was loaded
    QString yonghuhash;            // stored password hash of the account in the editor

    void yonghushuaExecute();
    void yonghueditExecute();
    void RzBitBtn4Click();
    void yonghdelExecute();
    void forgetLoaded();                             // the next save adds a new account
    FDQuery &accountList() { return m_accountList; } // behind accountGrid

private:
    int currentAccountId();
    void showState();

    PageContext m_context;
    // The page's own statements: no other page moves the list's cursor or reopens it with rows of
    // another table.
    FDQuery m_accountList;
    FDQuery m_accountRecord; // loads and saves of the editor
    FDCommand m_statements;
    QAction *m_refresh;
    QWidget *m_editor;
    QString m_loadedName;
};
