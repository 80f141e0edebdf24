#pragma once
#include <QWidget>

class QLineEdit;
class QPushButton;
class QStatusBar;

// The password window: the logged-in user changes their own password.
class Tpassedit : public QWidget {
    Q_OBJECT
public:
    explicit Tpassedit(QWidget *parent = nullptr);

    QLineEdit *Edit1; // old password
    QLineEdit *Edit2; // new password
    QLineEdit *Edit3; // confirmation
    QPushButton *Button2;
    QStatusBar *StatusBar1;

    void FormShow();
    void Button2Click();

protected:
    void showEvent(QShowEvent *event) override;
};
