/*
 * Shows a CategoryTree as a one-column Qt item model whose top level holds only the root. Each
 * index carries its category's key as the internal id, and every lookup turns that key back into a
 * position in the tree. An index therefore stays usable after changes elsewhere, as long as its
 * key is still in the tree. m_shownApart holds display texts that differ from the stored captions;
 * setShownText sets them, and setCaption, removal and replace drop them. appendChild and
 * removeSubtree wrap each tree change in Qt's insert and remove notifications, and replace resets
 * the whole model.
 */
#include "tree/CategoryModel.h"

namespace {
// Keys are 32-bit: the internal id carries one whatever its sign.
quintptr idOf(int key) { return quintptr(quint32(key)); }
// This undoes idOf: key -5 is stored as the 32-bit pattern 0xFFFFFFFB and comes back as -5.
int keyOf(const QModelIndex &index) { return int(quint32(index.internalId())); }
} // namespace

CategoryModel::CategoryModel(QObject *parent) : QAbstractItemModel(parent) {}

void CategoryModel::replace(CategoryTree tree)
{
    beginResetModel();
    m_tree = std::move(tree);
    m_shownApart.clear();
    endResetModel();
}

int CategoryModel::positionOf(const QModelIndex &index) const
{
    // An index of another model, or one whose key has left the tree, gives -1, which every caller
    // treats as no node.
    return index.isValid() && index.model() == this ? m_tree.positionOf(keyOf(index)) : -1;
}

QModelIndex CategoryModel::indexAt(int position) const
{
    if (position < 0)
        return {};
    // node.row is the category's row under its parent, as index() and rowCount() number it.
    const Category &node = m_tree.at(position);
    return createIndex(node.row, 0, idOf(node.key));
}

QModelIndex CategoryModel::indexOfKey(int key) const { return indexAt(m_tree.positionOf(key)); }

TNodeData CategoryModel::record(const QModelIndex &node)
{
    if (!node.isValid())
        return {-1, QString()};
    // Read through NodeDataRole, so the key and the stored caption come back even while another
    // text is shown.
    return node.data(NodeDataRole).value<TNodeData>();
}

QModelIndex CategoryModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    // The top level has exactly one row: the root, at position 0.
    if (!parent.isValid())
        return row == 0 && !m_tree.isEmpty() ? indexAt(0) : QModelIndex();
    const int owner = positionOf(parent);
    if (owner < 0 || row >= m_tree.at(owner).childCount)
        return {};
    return indexAt(m_tree.child(owner, row));
}

QModelIndex CategoryModel::parent(const QModelIndex &child) const
{
    const int position = positionOf(child);
    return position < 0 ? QModelIndex() : indexAt(m_tree.at(position).parent);
}

int CategoryModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_tree.isEmpty() ? 0 : 1;
    if (parent.column() != 0)
        return 0;
    const int position = positionOf(parent);
    return position < 0 ? 0 : m_tree.at(position).childCount;
}

int CategoryModel::columnCount(const QModelIndex &) const { return 1; }

QVariant CategoryModel::data(const QModelIndex &index, int role) const
{
    const int position = positionOf(index);
    if (position < 0)
        return {};
    const Category &node = m_tree.at(position);
    const bool isRoot = node.parent < 0;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A text kept apart wins over the caption; with none kept, the hash is not searched.
        return m_shownApart.isEmpty() ? node.caption : m_shownApart.value(node.key, node.caption);
    case Qt::DecorationRole:
        return isRoot ? m_rootIcon : m_categoryIcon;
    case NodeDataRole:
        return QVariant::fromValue(TNodeData{node.key, node.caption});
    case ImageIndexRole:
        return isRoot ? 0 : 1;
    case SelectedIndexRole:
        return isRoot ? 0 : 2;
    default:
        return {};
    }
}

Qt::ItemFlags CategoryModel::flags(const QModelIndex &index) const
{
    const int position = positionOf(index);
    if (position < 0)
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
                                Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // ItemNeverHasChildren is set only on leaves, and it is worked out again on every call, so a
    // leaf that gains a child loses it.
    return m_tree.at(position).childCount ? flags : flags | Qt::ItemNeverHasChildren;
}

QModelIndex CategoryModel::appendChild(const QModelIndex &parent, int key, const QString &caption)
{
    const int owner = positionOf(parent);
    // An unknown parent, or a key already in the tree, gets an invalid index and nothing is added.
    if (owner < 0 || m_tree.positionOf(key) >= 0)
        return {};
    // The new child goes last: under a parent with 3 children it takes row 3.
    const int row = m_tree.at(owner).childCount;
    beginInsertRows(parent, row, row);
    const int position = m_tree.appendChild(owner, key, caption);
    endInsertRows();
    return indexAt(position);
}

void CategoryModel::removeSubtree(const QModelIndex &node)
{
    const int position = positionOf(node);
    // Position 0 is the root, which indexAt(0) gives at the top level.
    if (position <= 0)
        return; // nothing, or the root
    const QModelIndex owner = node.parent();
    beginRemoveRows(owner, node.row(), node.row());
    // Texts kept apart for nodes that go would show again on a category added with the same key.
    const std::vector<int> keys = m_shownApart.isEmpty() ? std::vector<int>() : m_tree.keysDepthFirst();
    m_tree.removeSubtree(position);
    for (const int key : keys)
        if (m_tree.positionOf(key) < 0)
            m_shownApart.remove(key);
    endRemoveRows();
}

void CategoryModel::setCaption(const QModelIndex &node, const QString &caption)
{
    const int position = positionOf(node);
    if (position < 0)
        return;
    m_tree.setCaption(position, caption);
    // A stored caption replaces any text shown apart from it.
    m_shownApart.remove(m_tree.at(position).key);
    Q_EMIT dataChanged(node, node);
}

void CategoryModel::setShownText(const QModelIndex &node, const QString &text)
{
    const int position = positionOf(node);
    if (position < 0)
        return;
    const Category &category = m_tree.at(position);
    // A text equal to the caption drops the entry, so the hash only holds texts that differ.
    if (text == category.caption)
        m_shownApart.remove(category.key);
    else
        m_shownApart.insert(category.key, text);
    Q_EMIT dataChanged(node, node);
}

void CategoryModel::setIcons(const QIcon &root, const QIcon &category)
{
    // No signal is sent: icons set after a view has drawn show only when it asks for data again.
    m_rootIcon = root;
    m_categoryIcon = category;
}
