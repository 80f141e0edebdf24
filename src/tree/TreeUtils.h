#pragma once
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTreeWidget>
#include <QVariantList>

class FDConnection;
class FDQuery;
class QIcon;
class TTreeFill;

// The record on every node of the category tree. It is stored by value in column 0 of the node
// under TTreeUtils::NodeDataRole, so it lives and dies with its node; PNodeData is kept for code
// that hands a record around by pointer.
struct TNodeData {
    int Index = 0;   // the category's key; 0 for the root
    QString Caption; // the text the node shows
    friend bool operator==(const TNodeData &a, const TNodeData &b)
    {
        return a.Index == b.Index && a.Caption == b.Caption;
    }
};
using PNodeData = TNodeData *;
Q_DECLARE_METATYPE(TNodeData)

// Binds a tree widget to the category table. Every edit is written to the table first and applied
// to the tree only when the statement succeeded; the complete reload runs on a loader thread
// (TTreeFill). Use it from the user-interface thread only.
class TTreeUtils : public QObject {
    Q_OBJECT
public:
    // Roles on column 0 of each node.
    enum Role {
        NodeDataRole = Qt::UserRole, // the node's TNodeData
        ImageIndexRole,              // image index: 0 root, 1 category
        SelectedIndexRole,           // image index when selected: 0 root, 2 category
    };

    TTreeUtils(QTreeWidget *ATree, FDConnection *AConn, QString ATableName, QString AFieldIndex,
               QString AFieldPID, QString AFieldCaption, QString ARootText, QObject *parent = nullptr);
    ~TTreeUtils() override;

    QPointer<QTreeWidget> TreeView;
    FDConnection *Conn;
    FDQuery *Query; // runs every add, rename, move and row delete

    // The last node in display order whose record has this key, or null.
    static QTreeWidgetItem *FindTreeNode(QTreeWidget *Tree, int Index);
    // Deletes the category with all its descendants (one transaction) and then the node with its
    // subtree. Throws DataError for the root and when the children cannot be read.
    bool DeleteTree(QTreeWidgetItem *Node);
    // The record of TreeNode; of the root when TreeNode is null; (-1, "") when the tree is empty.
    TNodeData getTreeNodeData(QTreeWidgetItem *TreeNode) const;
    int getSelNodeIndex() const;       // -1 with no selection, 0 for the root
    QString getSelNodeCaption() const; // empty with no selection
    // Add a category beside / under ANode (the selected node when null, the root when nothing is
    // selected). Index is ignored: the table's AUTOINCREMENT gives the key. False when the
    // statement failed or the tree has no root.
    bool AddNode(const QString &ACaption, int Index, QTreeWidgetItem *ANode);
    bool AddChildNode(const QString &ACaption, int Index, QTreeWidgetItem *ANode);
    bool ModifyNodeCaption(const QString &NewCaption, QTreeWidgetItem *Node);
    // Writes the new parent; the tree is not changed (the caller reloads it). Refused (False, no
    // statement) for the root, the current parent, the node itself, its descendants and a key
    // that no node of the tree carries.
    bool ModifyNodePID(int PID, QTreeWidgetItem *Node);
    // Starts a complete reload in the background and returns at once; loadFinished tells the end.
    void FillTree();

    // The last statement built by an add, rename or move, and its status text.
    QString lastStatement() const { return sqlStr; }
    QString lastStatus() const { return errStr; }
    // True while a load started here has not yet been applied to the tree or given up.
    bool isLoading() const { return m_pending > 0; }
    // The selected node, or null.
    QTreeWidgetItem *selectedNode() const;

    // Node helpers shared with the loader.
    static TNodeData nodeData(const QTreeWidgetItem *node);
    static void setNodeData(QTreeWidgetItem *node, const TNodeData &data);
    static int imageIndex(const QTreeWidgetItem *node);
    static int selectedIndex(const QTreeWidgetItem *node);
    // The tree's three pictures by index (0 root, 1 category, 2 selected category), combined
    // into one icon whose Selected mode shows the selected-image picture.
    static QIcon nodeIcon(int imageIndex, int selectedIndex);
    // A node with text, record and images; editable in place.
    static QTreeWidgetItem *newNode(const TNodeData &data, int imageIndex, int selectedIndex,
                                    const QIcon &icon);

Q_SIGNALS:
    // On the user-interface thread, when the latest load has been applied to the tree.
    void loadFinished(bool ok);

private:
    bool execSQL(const QString &sql, const QVariantList &values, QString &errMsg);
    bool addCategory(const QString &caption, QTreeWidgetItem *ANode, bool asChild);
    bool DelTreeFromDB(qint64 ParentID, QSet<qint64> &visited, QString &status);
    bool DelTableFromIndex(qint64 Index, QString &status);
    static bool InChildNode(int APID, const QTreeWidgetItem *ANode);
    // A load that read the table before an edit would put the old state back: read again.
    void reloadIfStale();

    QString TableName;
    QString FieldIndex;
    QString FieldPID;
    QString FieldCaption;
    QString RootText;
    QString sqlStr;
    QString errStr;

    int m_pending = 0;
    QPointer<TTreeFill> m_latest;
    bool m_latestDone = true;
    QList<QPointer<TTreeFill>> m_loaders;
};
