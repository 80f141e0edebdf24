#pragma once
#include <QLabel>

// A one-line label that never asks for more width than a few characters: a text longer than the
// room it is given ends in "…" on screen, while text() keeps it whole. A long name in it cannot
// widen the window around it.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
