#include "tree/CategoryTreeView.h"
#include "tree/CategoryModel.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QStyle>

namespace {
// The tree's pictures by image index: 0 root, 1 category, 2 selected category.
QIcon picture(const QStyle *style, int index)
{
    switch (index) {
    case 0:
        return style->standardIcon(QStyle::SP_DriveHDIcon);
    case 2:
        return style->standardIcon(QStyle::SP_DirOpenIcon);
    default:
        return style->standardIcon(QStyle::SP_DirClosedIcon);
    }
}
} // namespace

CategoryTreeView::CategoryTreeView(QWidget *parent) : QTreeView(parent), m_model(new CategoryModel(this))
{
    setHeaderHidden(true);
    setIndentation(19);
    setUniformRowHeights(true); // every node is one line of text with a 16-pixel picture
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setStyleSheet(QStringLiteral("QTreeView { background: #d7e4f5; }"));
    QIcon category;
    category.addPixmap(picture(style(), 1).pixmap(16, 16), QIcon::Normal);
    category.addPixmap(picture(style(), 2).pixmap(16, 16), QIcon::Selected);
    m_model->setIcons(picture(style(), 0), category);
    setModel(m_model);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CategoryTreeView::selectedNodeChanged);
}

QModelIndex CategoryTreeView::indexOf(int key) const { return m_model->indexOfKey(key); }

QModelIndex CategoryTreeView::selectedNode() const
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isSelected(current))
        return current;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

int CategoryTreeView::currentKey() const
{
    const QModelIndex node = selectedNode();
    return node.isValid() ? CategoryModel::record(node).Index : -1;
}

QRect CategoryTreeView::keyRect(int key)
{
    const QModelIndex node = indexOf(key);
    if (!node.isValid())
        return {};
    scrollTo(node);
    return visualRect(node);
}

// Only drags that start in this tree are accepted.
void CategoryTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() == this)
        QTreeView::dragEnterEvent(event);
    else
        event->ignore();
}

void CategoryTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The move is the window's decision (it asks and writes the table first), so the view moves nothing.
void CategoryTreeView::dropEvent(QDropEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    Q_EMIT dropped(indexAt(event->position().toPoint()));
}

void CategoryTreeView::commitData(QWidget *editor)
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    const QPersistentModelIndex node = currentIndex();
    if (!line || !node.isValid()) {
        QTreeView::commitData(editor);
        return;
    }
    const QString text = line->text();
    if (text == node.data().toString())
        return; // nothing changed: like a cancelled edit
    Q_EMIT edited(node, text);
    m_model->setShownText(node, text); // the view shows what was typed, whatever the handler did
}
