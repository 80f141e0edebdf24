/*
 * Carries out category edits by writing to the table through CategoryStore first and then
 * repeating the change in the view's CategoryModel, so the shown tree follows only statements that
 * succeeded. After each add, rename and delete, reloadIfStale runs: a background load that has not
 * finished read the table before the edit and would put the old state back, so another load is
 * started. FillTree starts one TTreeFill per reload and tracks the pending count, the newest
 * loader and every live loader. The loader's done signal clears that bookkeeping and raises
 * loadFinished only when its result was applied. Moves write only the new parent key and leave the
 * rebuild to the caller.
 */
#include "tree/TreeUtils.h"
#include "platform/DataError.h"
#include "tree/TreeFillThrd.h"

TTreeUtils::TTreeUtils(CategoryTreeView *ATree, FDConnection *AConn, QString ATableName, QString AFieldIndex,
                       QString AFieldPID, QString AFieldCaption, QString ARootText, QObject *parent)
    : QObject(parent), TreeView(ATree), Conn(AConn), m_names{std::move(ATableName), std::move(AFieldIndex),
                                                             std::move(AFieldPID), std::move(AFieldCaption)},
      m_store(*AConn, m_names), RootText(std::move(ARootText))
{
}

TTreeUtils::~TTreeUtils()
{
    // Advancing the tree's generation makes any loader still running drop its result instead of
    // applying it.
    TTreeFill::cancelPending(TreeView);
    // A loader may still be reading through the connection, which its owner closes right after us.
    for (const QPointer<TTreeFill> &loader : std::as_const(m_loaders))
        if (loader)
            loader->wait();
}

// ---- questions about the tree ----

QModelIndex TTreeUtils::FindTreeNode(const CategoryTreeView *Tree, int Index)
{
    return Tree ? Tree->indexOf(Index) : QModelIndex();
}

QModelIndex TTreeUtils::selectedNode() const { return TreeView ? TreeView->selectedNode() : QModelIndex(); }

TNodeData TTreeUtils::getTreeNodeData(const QModelIndex &TreeNode) const
{
    if (!TreeNode.isValid())
        return nodeData(model() ? model()->root() : QModelIndex()); // (-1, "") before the first load
    return nodeData(TreeNode);
}

int TTreeUtils::getSelNodeIndex() const { return nodeData(selectedNode()).Index; }

QString TTreeUtils::getSelNodeCaption() const { return nodeData(selectedNode()).Caption; }

// ---- statements ----

bool TTreeUtils::report(const Result<void> &result)
{
    // Success also overwrites the status text, so an earlier error does not linger after a later
    // success.
    errStr = result ? QStringLiteral("执行成功！") : result.error();
    return result.ok();
}

void TTreeUtils::reloadIfStale()
{
    if (!m_latestDone)
        FillTree();
}

bool TTreeUtils::addCategory(const QString &caption, const QModelIndex &ANode, bool asChild)
{
    CategoryModel *categories = model();
    if (!categories || !Conn)
        return false;
    // The reference is the given node, else the selection, else the root. Example: with A, a child
    // of the root, selected, asChild false puts the new node under the root and asChild true puts
    // it under A; with the root as reference, both go under the root, which has no siblings.
    QModelIndex reference = ANode.isValid() ? ANode : selectedNode();
    if (!reference.isValid())
        reference = categories->root();
    if (!reference.isValid())
        return false; // no root before the first load
    const bool atRoot = !reference.parent().isValid();
    const QModelIndex parentNode = atRoot || asChild ? reference : reference.parent();
    // The key comes from the table's insert; the model node is created with that key only after
    // the insert succeeded.
    const Result<int> key = m_store.add(nodeData(parentNode).Index, caption);
    errStr = key ? QStringLiteral("执行成功！") : key.error();
    if (!key)
        return false;
    categories->appendChild(parentNode, *key, caption);
    reloadIfStale();
    return true;
}

bool TTreeUtils::AddNode(const QString &ACaption, int Index, const QModelIndex &ANode)
{
    Q_UNUSED(Index)
    return addCategory(ACaption, ANode, false);
}

bool TTreeUtils::AddChildNode(const QString &ACaption, int Index, const QModelIndex &ANode)
{
    Q_UNUSED(Index)
    return addCategory(ACaption, ANode, true);
}

bool TTreeUtils::ModifyNodeCaption(const QString &NewCaption, const QModelIndex &Node)
{
    // The model caption is set only after the rename statement succeeded.
    if (!Node.isValid() || !model())
        return false;
    if (!report(m_store.rename(nodeData(Node).Index, NewCaption)))
        return false;
    model()->setCaption(Node, NewCaption);
    reloadIfStale();
    return true;
}

bool TTreeUtils::ModifyNodePID(int PID, const QModelIndex &Node)
{
    CategoryModel *categories = model();
    if (!categories || !Node.isValid() || !Node.parent().isValid())
        return false; // nothing, or the root
    const CategoryTree &tree = categories->tree();
    const int moved = tree.positionOf(nodeData(Node).Index);
    // target is -1 when PID names no node. Example: moving A under its own child B is refused by
    // isBelow(B, A), and moving A onto its present parent is refused because it would change
    // nothing.
    const int target = tree.positionOf(PID);
    // A parent key that no node carries would hide the category and its subtree for good.
    if (moved < 0 || target < 0 || target == moved || target == tree.at(moved).parent ||
        tree.isBelow(target, moved))
        return false;
    // Only the table changes; the model keeps the old parent until the caller reloads.
    return report(m_store.move(tree.at(moved).key, PID));
}

// ---- delete ----

bool TTreeUtils::DeleteTree(const QModelIndex &Node)
{
    CategoryModel *categories = model();
    if (!Node.isValid() || !categories || !Conn)
        return false;
    // The root is refused with an exception rather than false.
    if (!Node.parent().isValid())
        throw DataError(QStringLiteral("禁止删除根分类！"));
    const QPersistentModelIndex node = Node;
    // When the statement fails, the model is left as it was.
    if (!m_store.removeWithDescendants(nodeData(Node).Index))
        return false;
    categories->removeSubtree(node);
    reloadIfStale();
    return true;
}

// ---- loading ----

void TTreeUtils::FillTree()
{
    if (!TreeView)
        return;
    auto *loader =
        new TTreeFill(TreeView, Conn, m_names.table, RootText, m_names.key, m_names.parent, m_names.caption);
    ++m_pending;
    m_latest = loader;
    // Until this load finishes, every add, rename or delete starts yet another load through
    // reloadIfStale.
    m_latestDone = false;
    m_loaders.append(loader);
    connect(loader, &TTreeFill::done, this, [this, loader](bool applied, bool ok) {
        --m_pending;
        m_loaders.removeAll(loader);
        // Only the newest loader clears m_latestDone; an older one finishing later holds data from
        // before newer edits.
        if (loader == m_latest)
            m_latestDone = true;
        // A load overtaken by a newer one reports done with applied false and raises no
        // loadFinished.
        if (applied)
            Q_EMIT loadFinished(ok);
    });
}
