#pragma once
#include <QWidget>
#include <functional>

class FDConnection;
class QLineEdit;
class QPushButton;
class QStatusBar;

// The password window: the logged-in user changes their own password. It is handed the program's
// connection and the key of the account logged in at the time of use (the window is made before the login).
class Tpassedit : public QWidget {
    Q_OBJECT
public:
    Tpassedit(FDConnection &connection, std::function<int()> account, QWidget *parent = nullptr);

    QLineEdit *Edit1; // old password
    QLineEdit *Edit2; // new password
    QLineEdit *Edit3; // confirmation
    QPushButton *Button2;
    QStatusBar *StatusBar1;

    void FormShow();
    void Button2Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    FDConnection &m_connection;
    std::function<int()> m_account;
};
