/*
 * Paints the window's bar panels. GradientPanel fills itself with a vertical gradient between the
 * two colours it was given. ClickPanel draws a fixed light gradient, a one-pixel border and a bold
 * centred caption, and emits clicked on a left-button release.
 */
#include "widgets/GradientPanel.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

GradientPanel::GradientPanel(QWidget *parent, QColor top, QColor bottom)
    : QWidget(parent), m_top(top), m_bottom(bottom)
{
}

void GradientPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The gradient runs from y 0 to the current height, so it is stretched to fit the panel on
    // every paint.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, m_top);
    gradient.setColorAt(1, m_bottom);
    painter.fillRect(rect(), gradient);
}

ClickPanel::ClickPanel(const QString &caption, QWidget *parent) : QWidget(parent), m_caption(caption)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void ClickPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0xf4, 0xf7, 0xfc));
    gradient.setColorAt(1, QColor(0xc9, 0xd8, 0xee));
    painter.fillRect(rect(), gradient);
    painter.setPen(QColor(0x8a, 0xa4, 0xc8));
    // Shrunk by one pixel so the outline's right and bottom edges fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(12);
    painter.setFont(bold);
    painter.setPen(QColor(0x1d, 0x3f, 0x7a));
    painter.drawText(rect(), Qt::AlignCenter, m_caption);
}

void ClickPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must land inside the panel, so a press dragged off it does not click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}
