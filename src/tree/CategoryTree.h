#pragma once
#include <QHash>
#include <QString>
#include <vector>

// A row of the category table as read: its key, its parent's key and its caption.
struct CategoryRow {
    int key;
    int parent;
    QString caption;
};

// One category of the tree. The children of a node stand side by side in the array, so a child is
// found by its parent's first child and its row, without a list per node.
struct Category {
    int key;         // the category's key; 0 for the root
    QString caption; // the category's caption, as stored
    int parent;      // position of the parent; -1 for the root
    int row;         // place among its parent's children
    int firstChild;  // position of the first child; -1 without children
    int childCount;
};

// The category tree as one flat array; position 0 is the root once there is one. Keys are unique.
// Built on any thread; edits keep every node's place among its siblings.
class CategoryTree {
public:
    CategoryTree() = default; // no root: nothing has been loaded
    // The root with the rows reachable from it, each placed under its parent in the order read and
    // depth-first: the tree one "where PID = k" query per node would build. Rows under a parent that
    // is never placed (orphans, cycles, key 0) are left out, as is a key placed already.
    static CategoryTree fromRows(const QString &rootText, std::vector<CategoryRow> rows);

    int size() const { return int(m_nodes.size()); }
    bool isEmpty() const { return m_nodes.empty(); }
    const Category &at(int position) const { return m_nodes[size_t(position)]; }
    int child(int parent, int row) const { return at(parent).firstChild + row; }
    int positionOf(int key) const // -1 when no node has it
    {
        if (!m_byKey.empty())
            return key >= 0 && size_t(key) < m_byKey.size() ? m_byKey[size_t(key)] : -1;
        return m_positions.value(key, -1);
    }
    // True when `position` lies in the subtree below `ancestor` (not at it).
    bool isBelow(int position, int ancestor) const;
    // The keys in display order: every node followed by its whole subtree.
    std::vector<int> keysDepthFirst() const;

    // Adds a node as the last child of `parent`; its position.
    int appendChild(int parent, int key, const QString &caption);
    // Removes the node with its whole subtree; the root stays.
    void removeSubtree(int position);
    void setCaption(int position, const QString &caption) { m_nodes[size_t(position)].caption = caption; }

private:
    void reindex();

    std::vector<Category> m_nodes;
    // key -> position. The view asks for positions several times per node on every layout, so keys
    // handed out by the table's counter (small, close together) are looked up in an array.
    std::vector<int> m_byKey;    // position by key, -1 for none; empty when the keys are far apart
    QHash<int, int> m_positions; // otherwise
};
