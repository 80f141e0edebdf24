#pragma once
#include <QWidget>

// The password window.
class Tpassedit : public QWidget {
    Q_OBJECT
public:
    explicit Tpassedit(QWidget *parent = nullptr);
};
