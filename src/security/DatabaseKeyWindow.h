#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "数据库密码": the new database password, typed twice. It only holds the controls; the command
// that opens it (DatabasePasswordCommand) reads them when "确定" is pressed.
class DatabaseKeyWindow : public QDialog {
    Q_OBJECT
public:
    explicit DatabaseKeyWindow(QWidget *parent = nullptr);

    // Empties both boxes: a password stays in them no longer than needed.
    void clearPasswords();

    QLineEdit *dbkey1;
    QLineEdit *dbkey2;
    QLabel *hint;
    QPushButton *dbkeyok;
};
