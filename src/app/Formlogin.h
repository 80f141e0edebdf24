#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;
class QStatusBar;
class GradientPanel;
class ClickPanel;
class WebBadge;
class Session;

// The login window: the application's main form. It opens the session's catalogue when it first
// shows and logs an account into the session.
class Tlogin : public QWidget {
    Q_OBJECT
public:
    explicit Tlogin(Session &session, QWidget *parent = nullptr);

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
    // After a restore: shown again, empty, for the next login.
    void askAgain();

Q_SIGNALS:
    void loggedIn(); // the session holds the account that logged in; this window is hidden
    void closing();  // the program ends with this window

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Session &m_session;
    bool m_shown = false;
    int m_failures = 0; // wrong logins in a row
};
