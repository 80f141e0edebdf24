#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "数据库密码": the current database password, when one is set, and the new one typed twice. It
// only holds the controls; the command that opens it (DatabasePasswordCommand) reads them when
// "确定" is pressed.
class DatabaseKeyWindow : public QDialog {
    Q_OBJECT
public:
    explicit DatabaseKeyWindow(QWidget *parent = nullptr);

    // Empties the boxes: a password stays in them no longer than needed.
    void clearPasswords();
    // Shows the box of the current password, or hides it while no password is set.
    void askCurrent(bool ask);

    QLabel *dbkey0label;
    QLineEdit *dbkey0;
    QLineEdit *dbkey1;
    QLineEdit *dbkey2;
    QLabel *hint;
    QPushButton *dbkeyok;
};
