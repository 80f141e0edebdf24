#pragma once

class QAction;
class Tmain;

// "数据库密码" (dbmima): the owner's own database password. Wires the main window's menu item: the
// window "数据库密码" takes the new password twice, the whole database is re-encrypted under it in
// the background with a progress window, the start-up copy follows, and the user is offered a new
// backup, since the old one keeps the old password. Needs the modify right of "6系统管理".
void wireDatabasePassword(Tmain *window, QAction *item);
