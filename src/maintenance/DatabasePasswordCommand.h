#pragma once

#include <functional>

class FDConnection;
class QAction;
class QWidget;

// What the command is handed by the main window.
struct DatabasePasswordNeeds {
    QWidget *window;                   // the parent of the windows it opens
    FDConnection &connection;          // the program's connection, re-encrypted in place
    std::function<int()> account;      // key of the logged-in account, whose rights are read
    std::function<void()> reloadShown; // reads again what the windows show, after the file changed
    std::function<void()> backUp;      // the window's backup command (数据备份)
};

// "数据库密码" (dbmima): the owner's own database password. Wires the main window's menu item: the
// window "数据库密码" takes the new password twice, the whole database is re-encrypted under it in
// the background with a progress window, the start-up copy follows, and the user is offered a new
// backup, since the old one keeps the old password. Needs the modify right of "6系统管理".
void wireDatabasePassword(QAction *item, DatabasePasswordNeeds needs);
