#pragma once
#include "tree/CategoryModel.h"
#include "tree/CategoryStore.h"
#include "tree/CategoryTreeView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class FDConnection;
class TTreeFill;

// Binds the category tree view to the category table. Every edit is written to the table first
// (CategoryStore) and applied to the view's model only when the statement succeeded; the complete
// reload runs on a loader thread (TTreeFill). Nodes are the model's indexes. Use it from the
// user-interface thread only.
class TTreeUtils : public QObject {
    Q_OBJECT
public:
    TTreeUtils(CategoryTreeView *ATree, FDConnection *AConn, QString ATableName, QString AFieldIndex,
               QString AFieldPID, QString AFieldCaption, QString ARootText, QObject *parent = nullptr);
    ~TTreeUtils() override;

    QPointer<CategoryTreeView> TreeView;
    FDConnection *Conn;

    // The node whose record has this key, or an invalid index.
    static QModelIndex FindTreeNode(const CategoryTreeView *Tree, int Index);
    // Deletes the category with all its descendants (one transaction) and then the node with its
    // subtree. Throws DataError for the root and when the children cannot be read.
    bool DeleteTree(const QModelIndex &Node);
    // The record of TreeNode; of the root when TreeNode is invalid; (-1, "") when the tree is empty.
    TNodeData getTreeNodeData(const QModelIndex &TreeNode) const;
    int getSelNodeIndex() const;       // -1 with no selection, 0 for the root
    QString getSelNodeCaption() const; // empty with no selection
    // Add a category beside / under ANode (the selected node when invalid, the root when nothing
    // is selected). Index is ignored: the table's AUTOINCREMENT gives the key. False when the
    // statement failed or the tree has no root.
    bool AddNode(const QString &ACaption, int Index, const QModelIndex &ANode = {});
    bool AddChildNode(const QString &ACaption, int Index, const QModelIndex &ANode = {});
    bool ModifyNodeCaption(const QString &NewCaption, const QModelIndex &Node);
    // Writes the new parent; the tree is not changed (the caller reloads it). Refused (False, no
    // statement) for the root, the current parent, the node itself, its descendants and a key
    // that no node of the tree carries.
    bool ModifyNodePID(int PID, const QModelIndex &Node);
    // Starts a complete reload in the background and returns at once; loadFinished tells the end.
    void FillTree();

    // The last statement built by an add, rename or move, and its status text.
    QString lastStatement() const { return m_store.lastStatement(); }
    QString lastStatus() const { return errStr; }
    // True while a load started here has not yet been applied to the tree or given up.
    bool isLoading() const { return m_pending > 0; }
    // The selected node, or an invalid index.
    QModelIndex selectedNode() const;

    static TNodeData nodeData(const QModelIndex &node) { return CategoryModel::record(node); }

Q_SIGNALS:
    // On the user-interface thread, when the latest load has been applied to the tree.
    void loadFinished(bool ok);

private:
    bool addCategory(const QString &caption, const QModelIndex &ANode, bool asChild);
    bool report(const Result<void> &result);
    // A load that read the table before an edit would put the old state back: read again.
    void reloadIfStale();
    CategoryModel *model() const { return TreeView ? TreeView->categories() : nullptr; }

    CategoryTable m_names;
    CategoryStore m_store;
    QString RootText;
    QString errStr;

    int m_pending = 0;
    QPointer<TTreeFill> m_latest;
    bool m_latestDone = true;
    QList<QPointer<TTreeFill>> m_loaders;
};
