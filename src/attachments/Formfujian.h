#pragma once
#include <QWidget>

// The attachment viewer window.
class Tfujian : public QWidget {
    Q_OBJECT
public:
    explicit Tfujian(QWidget *parent = nullptr);
};
