#pragma once
#include "platform/FDConnection.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QStatusBar;
class GradientPanel;
class ClickPanel;
class WebBadge;

// The login window: the application's main form and owner of the one database connection.
class Tlogin : public QWidget {
    Q_OBJECT
public:
    explicit Tlogin(QWidget *parent = nullptr);

    FDConnection FDConnection1;
    int num1 = 0; // key of the logged-in account
    QString yong; // its user name

    GradientPanel *RzBackground1;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLineEdit *Edit1;
    QLineEdit *Edit2;
    WebBadge *WebBrowser1;
    ClickPanel *Panel1;
    QStatusBar *StatusBar1;

    void FormShow();
    void Panel1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_shown = false;
    int m_failures = 0; // wrong logins in a row
};
