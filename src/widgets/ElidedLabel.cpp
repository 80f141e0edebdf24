/*
 * Paints a QLabel's text itself, on one line and cut with an ellipsis to the width it is given,
 * while text() keeps the whole string.
 */
#include "widgets/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The least width is two ellipsis characters plus the margin on both sides, so a long text
    // never makes the label wider.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("……")) + 2 * margin(),
                 QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    // The room is the contents rect inset by the margin on each side, so the elided width matches
    // what is drawn.
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Names may carry line breaks; the label shows one line.
    const QString line = QString(text()).replace(u'\n', u' ').replace(u'\r', u' ');
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, room.width());
    // Drawn with the label's alignment, palette and enabled state, so it looks like QLabel's own
    // text.
    style()->drawItemText(&painter, room, alignment().toInt(), palette(), isEnabled(), shown,
                          foregroundRole());
}
