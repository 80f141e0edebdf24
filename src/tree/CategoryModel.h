#pragma once
#include "tree/CategoryTree.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QMetaType>

// The record of a node of the category tree: the category's key (0 for the root) and caption.
struct TNodeData {
    int Index = 0;
    QString Caption;
    friend bool operator==(const TNodeData &a, const TNodeData &b)
    {
        return a.Index == b.Index && a.Caption == b.Caption;
    }
};
using PNodeData = TNodeData *;
Q_DECLARE_METATYPE(TNodeData)

// The category tree for a view: one column over the flat array, an index naming its node by key, so
// indexes kept by the view stay right while edits move nodes in the array. A finished in-place edit
// is the window's decision: the model stores nothing the view's editor writes.
class CategoryModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        NodeDataRole = Qt::UserRole, // the node's TNodeData
        ImageIndexRole,              // image index: 0 root, 1 category
        SelectedIndexRole,           // image index when selected: 0 root, 2 category
    };

    explicit CategoryModel(QObject *parent = nullptr);

    // Replaces every node with a freshly read tree.
    void replace(CategoryTree tree);
    const CategoryTree &tree() const { return m_tree; }
    // The root's index; invalid before the first load.
    QModelIndex root() const { return indexOfKey(0); }
    QModelIndex indexOfKey(int key) const; // invalid when no node has it
    // The node's record; of nothing, (-1, "").
    static TNodeData record(const QModelIndex &node);

    // Edits applied after the table took them.
    QModelIndex appendChild(const QModelIndex &parent, int key, const QString &caption);
    void removeSubtree(const QModelIndex &node);
    void setCaption(const QModelIndex &node, const QString &caption); // record and text
    // Only what the node shows; its record keeps the stored caption until the next load.
    void setShownText(const QModelIndex &node, const QString &text);

    // The pictures of the root and of a category (whose Selected mode shows the selected picture);
    // set by the view before the first load.
    void setIcons(const QIcon &root, const QIcon &category);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    int positionOf(const QModelIndex &index) const;
    QModelIndex indexAt(int position) const;

    CategoryTree m_tree;
    QHash<int, QString> m_shownApart; // by key: texts an edit left apart from the record
    QIcon m_rootIcon;
    QIcon m_categoryIcon;
};
