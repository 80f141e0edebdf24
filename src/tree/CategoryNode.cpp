#include "tree/CategoryNode.h"

CategoryNode::CategoryNode(const TNodeData &record, int imageIndex, int selectedIndex, const QIcon &icon)
    : QTreeWidgetItem(NodeType), m_record(record), m_text(record.Caption), m_icon(icon),
      m_imageIndex(imageIndex), m_selectedIndex(selectedIndex)
{
    setFlags(flags() | Qt::ItemIsEditable);
}

QVariant CategoryNode::data(int column, int role) const
{
    if (column != 0)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_text;
    case Qt::DecorationRole:
        return m_icon;
    case TTreeUtils::NodeDataRole:
        return QVariant::fromValue(m_record);
    case TTreeUtils::ImageIndexRole:
        return m_imageIndex;
    case TTreeUtils::SelectedIndexRole:
        return m_selectedIndex;
    default:
        return QTreeWidgetItem::data(column, role);
    }
}

// Changes are rare (an edit in place, a rename), so they also go to the base class: it stores the
// value and tells the view, which needs the node to have a stored column to report the change.
void CategoryNode::setData(int column, int role, const QVariant &value)
{
    if (column == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            m_text = value.toString();
            break;
        case Qt::DecorationRole:
            m_icon = value.value<QIcon>();
            break;
        case TTreeUtils::NodeDataRole:
            m_record = value.value<TNodeData>();
            break;
        case TTreeUtils::ImageIndexRole:
            m_imageIndex = value.toInt();
            break;
        case TTreeUtils::SelectedIndexRole:
            m_selectedIndex = value.toInt();
            break;
        default:
            break;
        }
    }
    QTreeWidgetItem::setData(column, role, value);
}

QTreeWidgetItem *CategoryNode::clone() const
{
    auto *copy = new CategoryNode(m_record, m_imageIndex, m_selectedIndex, m_icon);
    copy->m_text = m_text;
    copy->setFlags(flags());
    for (int i = 0; i < childCount(); ++i)
        copy->addChild(child(i)->clone());
    return copy;
}
