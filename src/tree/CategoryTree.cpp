/*
 * Builds the category tree as one flat array of nodes from the table's rows and keeps it
 * consistent through edits. depthFirst keeps only the rows reachable from the root key 0, each key
 * once, so orphans, cycles and duplicate keys drop out. fromRows lays those rows out
 * breadth-first, giving each node its parent's position, its row and a consecutive run of children
 * reached through firstChild and childCount. reindex rebuilds the key-to-position lookup after
 * every layout change that appendChild and removeSubtree make.
 */
#include "tree/CategoryTree.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace {

// A placed row: its caption and the place of its parent in the depth-first list (-1: the root).
struct Placed {
    int key;
    QString caption;
    int parent;
};

// The rows reachable from the root (key 0), depth-first, children in the order read.
std::vector<Placed> depthFirst(std::vector<CategoryRow> &rows)
{
    // Row positions grouped by parent key, each group in the order read.
    std::vector<int> byParent(rows.size());
    std::iota(byParent.begin(), byParent.end(), 0);
    std::stable_sort(byParent.begin(), byParent.end(),
                     [&rows](int a, int b) { return rows[size_t(a)].parent < rows[size_t(b)].parent; });
    QHash<int, std::pair<int, int>> children; // parent key -> [first, last) in byParent
    children.reserve(qsizetype(rows.size()));
    // Because byParent is sorted by parent key, each parent's positions are contiguous and one
    // pass records its range; a range still at its default {0, 0} is a new one. Example: parents
    // read as [5, 0, 5] sort to byParent [1, 0, 2], giving key 0 the range [0, 1) and key 5 the
    // range [1, 3).
    for (int i = 0; i < int(byParent.size()); ++i) {
        auto &range = children[rows[size_t(byParent[size_t(i)])].parent];
        if (range.first == range.second)
            range.first = i;
        range.second = i + 1;
    }

    struct Frame {
        int position; // in the result; -1 for the root
        int next;     // in byParent
        int end;
    };
    const auto frameFor = [&children](int position, int key) {
        const auto found = children.constFind(key);
        return found == children.constEnd() ? Frame{position, 0, 0}
                                            : Frame{position, found->first, found->second};
    };
    std::vector<Placed> result;
    result.reserve(rows.size());
    std::unordered_set<int> placed{0}; // the root's key is never a category's
    placed.reserve(rows.size() + 1);
    std::vector<Frame> stack{frameFor(-1, 0)};
    while (!stack.empty()) {
        // This reference into the stack may dangle after the push at the end of the loop, so it is
        // not used past that push.
        Frame &top = stack.back();
        if (top.next >= top.end) {
            stack.pop_back();
            continue;
        }
        // next advances before the child's frame is pushed, so when that frame pops, this parent
        // resumes at its following child.
        CategoryRow &row = rows[size_t(byParent[size_t(top.next++)])];
        // A key already placed, from a duplicate row or a cycle back to an ancestor, is skipped,
        // so the walk always ends.
        if (!placed.insert(row.key).second)
            continue;
        result.push_back({row.key, std::move(row.caption), top.position});
        stack.push_back(frameFor(int(result.size() - 1), row.key));
    }
    return result;
}

} // namespace

CategoryTree CategoryTree::fromRows(const QString &rootText, std::vector<CategoryRow> rows)
{
    std::vector<Placed> placed = depthFirst(rows);
    // Node 0 is the root, node i + 1 the i-th placed row. Children of each node, in depth-first order.
    const int count = int(placed.size()) + 1;
    // This is a counting sort by owner: start[n + 1] first counts node n's children, then
    // partial_sum makes start[n] to start[n + 1] node n's slice of kids. Example: owners 0, 1, 0
    // for nodes 1 to 3 give counts [0, 2, 1, 0, 0] and starts [0, 2, 3, 3, 3].
    std::vector<int> start(size_t(count) + 1, 0);
    for (const Placed &p : placed)
        ++start[size_t(p.parent + 1) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<int> kids(placed.size());
    // fill holds each node's next free slot, so siblings enter kids in depth-first order; the
    // example gives kids [1, 3, 2].
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int i = 0; i < int(placed.size()); ++i) {
        const int owner = placed[size_t(i)].parent + 1; // node 0 is the root
        kids[size_t(fill[size_t(owner)]++)] = i + 1;
    }

    // Breadth-first positions: each node's children get consecutive places.
    CategoryTree tree;
    tree.m_nodes.reserve(size_t(count));
    // nodeAt maps an array position to a node number and grows inside the loop as the
    // breadth-first queue; m_nodes grows in step, so nodeAt.size() is where the next child lands.
    std::vector<int> nodeAt{0};
    nodeAt.reserve(size_t(count));
    tree.m_nodes.push_back({0, rootText, -1, 0, -1, 0});
    for (int position = 0; position < int(nodeAt.size()); ++position) {
        const int node = nodeAt[size_t(position)];
        const int first = start[size_t(node)];
        const int childCount = start[size_t(node) + 1] - first;
        // This reference survives the pushes below only because m_nodes was reserved for all count
        // nodes.
        Category &parent = tree.m_nodes[size_t(position)];
        parent.childCount = childCount;
        parent.firstChild = childCount ? int(nodeAt.size()) : -1;
        // In the example the array becomes root, node 1, node 3, node 2, so node 1's child follows
        // both top-level nodes.
        for (int row = 0; row < childCount; ++row) {
            const int kid = kids[size_t(first) + size_t(row)];
            Placed &p = placed[size_t(kid - 1)];
            nodeAt.push_back(kid);
            tree.m_nodes.push_back({p.key, std::move(p.caption), position, row, -1, 0});
        }
    }
    tree.reindex();
    return tree;
}

void CategoryTree::reindex()
{
    int lowest = 0;
    int highest = 0;
    for (const Category &node : m_nodes) {
        lowest = std::min(lowest, node.key);
        highest = std::max(highest, node.key);
    }
    m_byKey.clear();
    m_positions.clear();
    // The dense vector is used only when no key is negative and the largest stays below 4 * size +
    // 1024; otherwise keys go in the hash. Example: 100 nodes with keys up to 1400 fit under 1424
    // and get 1401 slots, each holding -1 where no node has that key.
    if (lowest >= 0 && qint64(highest) < 4 * qint64(m_nodes.size()) + 1024) {
        m_byKey.assign(size_t(highest) + 1, -1);
        for (int i = 0; i < int(m_nodes.size()); ++i)
            m_byKey[size_t(m_nodes[size_t(i)].key)] = i;
        return;
    }
    m_positions.reserve(qsizetype(m_nodes.size()));
    for (int i = 0; i < int(m_nodes.size()); ++i)
        m_positions.insert(m_nodes[size_t(i)].key, i);
}

bool CategoryTree::isBelow(int position, int ancestor) const
{
    // The walk follows parents only, so a node is not below itself, and the root's parent -1 ends
    // it.
    for (int p = at(position).parent; p >= 0; p = at(p).parent)
        if (p == ancestor)
            return true;
    return false;
}

std::vector<int> CategoryTree::keysDepthFirst() const
{
    std::vector<int> keys;
    if (m_nodes.empty())
        return keys;
    keys.reserve(m_nodes.size());
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const Category &node = at(stack.back());
        stack.pop_back();
        keys.push_back(node.key);
        // Children are pushed last to first so row 0 pops first, giving a pre-order with siblings
        // in row order.
        for (int row = node.childCount - 1; row >= 0; --row)
            stack.push_back(node.firstChild + row);
    }
    return keys;
}

int CategoryTree::appendChild(int parent, int key, const QString &caption)
{
    Category &owner = m_nodes[size_t(parent)];
    const int row = owner.childCount;
    // Beside its siblings; a first child opens a group at the end.
    const int position = row ? owner.firstChild + row : int(m_nodes.size());
    if (!row)
        owner.firstChild = position;
    owner.childCount = row + 1;
    // Every stored position at or past the insertion point moves up one. The owner is skipped
    // because, for a first child, its firstChild was just set to that point.
    for (Category &node : m_nodes) {
        if (node.parent >= position)
            ++node.parent;
        if (node.firstChild >= position && &node != &owner)
            ++node.firstChild;
    }
    m_nodes.insert(m_nodes.begin() + position, Category{key, caption, parent, row, -1, 0});
    reindex();
    return position;
}

void CategoryTree::removeSubtree(int position)
{
    if (position <= 0)
        return;
    std::vector<bool> gone(m_nodes.size(), false);
    std::vector<int> stack{position};
    while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        gone[size_t(p)] = true;
        const Category &node = at(p);
        for (int row = 0; row < node.childCount; ++row)
            stack.push_back(node.firstChild + row);
    }
    // Its later siblings move up one row.
    Category &owner = m_nodes[size_t(at(position).parent)];
    // Rows and the owner's count are fixed while positions are still the old ones.
    for (int row = at(position).row + 1; row < owner.childCount; ++row)
        --m_nodes[size_t(owner.firstChild) + size_t(row)].row;
    --owner.childCount;

    std::vector<int> moved(m_nodes.size(), -1); // old position -> new one
    int next = 0;
    for (int i = 0; i < int(m_nodes.size()); ++i)
        if (!gone[size_t(i)])
            moved[size_t(i)] = next++;
    std::vector<Category> kept;
    kept.reserve(size_t(next));
    for (int i = 0; i < int(m_nodes.size()); ++i) {
        if (gone[size_t(i)])
            continue;
        Category node = std::move(m_nodes[size_t(i)]);
        if (node.parent >= 0)
            node.parent = moved[size_t(node.parent)];
        if (node.childCount == 0) {
            node.firstChild = -1;
        } else {
            // The first child kept: the removed one may have been the first of the group.
            int first = node.firstChild;
            // Only the owner can point at a removed node, and its next sibling lies outside the
            // subtree, so this scan takes at most one step.
            while (gone[size_t(first)])
                ++first;
            node.firstChild = moved[size_t(first)];
        }
        kept.push_back(std::move(node));
    }
    m_nodes = std::move(kept);
    reindex();
}
