#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

// 关于: the program's name and version, the maker and the maker's pages (opened through the shell),
// and the libraries the program is built on with their versions and licences.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);

    QLabel *title;
    QLabel *version;
    QLabel *links;
    QTableWidget *libraries;
    QPushButton *closeButton;
};
