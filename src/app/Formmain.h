#pragma once
#include <QMainWindow>

// The main window, in which all work is done after login.
class Tmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tmain(QWidget *parent = nullptr);

    // Editor state shared by the pages.
    bool yonghue = false;
    bool wldwe = false;
    bool hte = false;
    int htid = 0;
    int yonghuid = 0;
    int wldwid = 0;

    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_shown = false;
};
