#include "app/CategoryTreeWidget.h"

#include <QDropEvent>
#include <QLineEdit>

CategoryTreeWidget::CategoryTreeWidget(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setUniformRowHeights(true); // every node is one line of text with a 16-pixel picture
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setStyleSheet(QStringLiteral("QTreeWidget { background: #d7e4f5; }"));
}

// Only drags that start in this tree are accepted.
void CategoryTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() == this)
        QTreeWidget::dragEnterEvent(event);
    else
        event->ignore();
}

void CategoryTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The move is the window's decision (it asks and writes the table first), so the view moves nothing.
void CategoryTreeWidget::dropEvent(QDropEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    Q_EMIT dropped(itemAt(event->position().toPoint()));
}

void CategoryTreeWidget::commitData(QWidget *editor)
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    QTreeWidgetItem *node = currentItem();
    if (!line || !node) {
        QTreeWidget::commitData(editor);
        return;
    }
    const QString text = line->text();
    if (text == node->text(0))
        return; // nothing changed: like a cancelled edit
    Q_EMIT edited(node, text);
    node->setText(0, text); // the view shows what was typed, whatever the handler did
}
