#pragma once
#include <QLabel>
#include <QString>
#include <QWidget>

// The editors above the main window's lists keep their fields at fixed positions, each with a
// right-aligned caption to its left.
namespace placement {

template<class T>
T *place(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// The caption of `field`, level with its first line; `height` centres it on a taller field instead.
inline QLabel *caption(QWidget *parent, const QString &text, const QWidget *field, int height = 21)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(field->x() - 82, field->y(), 80, height);
    return label;
}

} // namespace placement
