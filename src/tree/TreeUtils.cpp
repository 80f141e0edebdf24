#include "tree/TreeUtils.h"
#include "tree/CategoryNode.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "tree/TreeFillThrd.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

TTreeUtils::TTreeUtils(QTreeWidget *ATree, FDConnection *AConn, QString ATableName, QString AFieldIndex,
                       QString AFieldPID, QString AFieldCaption, QString ARootText, QObject *parent)
    : QObject(parent), TreeView(ATree), Conn(AConn), Query(new FDQuery(AConn, this)),
      TableName(std::move(ATableName)), FieldIndex(std::move(AFieldIndex)), FieldPID(std::move(AFieldPID)),
      FieldCaption(std::move(AFieldCaption)), RootText(std::move(ARootText))
{
}

TTreeUtils::~TTreeUtils()
{
    TTreeFill::cancelPending(TreeView);
    // A loader may still be reading through the connection, which its owner closes right after us.
    for (const QPointer<TTreeFill> &loader : std::as_const(m_loaders))
        if (loader)
            loader->wait();
}

// ---- node helpers ----

TNodeData TTreeUtils::nodeData(const QTreeWidgetItem *node)
{
    if (node && node->type() == CategoryNode::NodeType)
        return static_cast<const CategoryNode *>(node)->record();
    return node ? node->data(0, NodeDataRole).value<TNodeData>() : TNodeData{};
}

void TTreeUtils::setNodeData(QTreeWidgetItem *node, const TNodeData &data)
{
    node->setData(0, NodeDataRole, QVariant::fromValue(data));
}

int TTreeUtils::imageIndex(const QTreeWidgetItem *node) { return node->data(0, ImageIndexRole).toInt(); }
int TTreeUtils::selectedIndex(const QTreeWidgetItem *node)
{
    return node->data(0, SelectedIndexRole).toInt();
}

QIcon TTreeUtils::nodeIcon(int imageIndex, int selectedIndex)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return {};
    const auto picture = [](int index) {
        QStyle *style = QApplication::style();
        switch (index) {
        case 0:
            return style->standardIcon(QStyle::SP_DriveHDIcon);
        case 2:
            return style->standardIcon(QStyle::SP_DirOpenIcon);
        default:
            return style->standardIcon(QStyle::SP_DirClosedIcon);
        }
    };
    if (imageIndex == selectedIndex)
        return picture(imageIndex);
    QIcon icon;
    icon.addPixmap(picture(imageIndex).pixmap(16, 16), QIcon::Normal);
    icon.addPixmap(picture(selectedIndex).pixmap(16, 16), QIcon::Selected);
    return icon;
}

QTreeWidgetItem *TTreeUtils::newNode(const TNodeData &data, int imageIndex, int selectedIndex,
                                     const QIcon &icon)
{
    return new CategoryNode(data, imageIndex, selectedIndex, icon);
}

// ---- questions about the tree ----

QTreeWidgetItem *TTreeUtils::FindTreeNode(QTreeWidget *Tree, int Index)
{
    QTreeWidgetItem *found = nullptr;
    if (!Tree)
        return found;
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        if (nodeData(*it).Index == Index)
            found = *it;
    return found;
}

QTreeWidgetItem *TTreeUtils::selectedNode() const
{
    if (!TreeView)
        return nullptr;
    QTreeWidgetItem *current = TreeView->currentItem();
    if (current && current->isSelected())
        return current;
    const QList<QTreeWidgetItem *> selected = TreeView->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

TNodeData TTreeUtils::getTreeNodeData(QTreeWidgetItem *TreeNode) const
{
    if (!TreeNode && TreeView)
        TreeNode = TreeView->topLevelItem(0);
    if (!TreeNode)
        return {-1, QString()}; // before the first load there is no root
    return nodeData(TreeNode);
}

int TTreeUtils::getSelNodeIndex() const
{
    QTreeWidgetItem *node = selectedNode();
    return node ? nodeData(node).Index : -1;
}

QString TTreeUtils::getSelNodeCaption() const
{
    QTreeWidgetItem *node = selectedNode();
    return node ? nodeData(node).Caption : QString();
}

// ---- statements ----

bool TTreeUtils::execSQL(const QString &sql, const QVariantList &values, QString &errMsg)
{
    errMsg = QStringLiteral("执行成功！");
    try {
        Query->Close();
        Query->SQL.SetText(sql);
        Query->Params = values;
        Query->ExecSQL();
        return true;
    } catch (const DataError &e) {
        errMsg = e.message();
    } catch (const std::exception &e) {
        errMsg = QString::fromLocal8Bit(e.what());
    }
    return false;
}

void TTreeUtils::reloadIfStale()
{
    if (!m_latestDone)
        FillTree();
}

bool TTreeUtils::addCategory(const QString &caption, QTreeWidgetItem *ANode, bool asChild)
{
    if (!TreeView || !Conn)
        return false;
    QTreeWidgetItem *reference = ANode ? ANode : selectedNode();
    if (!reference)
        reference = TreeView->topLevelItem(0);
    if (!reference)
        return false; // no root before the first load
    const bool atRoot = reference->parent() == nullptr;
    QTreeWidgetItem *parentNode = atRoot || asChild ? reference : reference->parent();
    const int parentKey = atRoot ? 0 : nodeData(parentNode).Index;

    // The caption is bound, so quotes or a column's name are stored as typed. The key comes from
    // the table's AUTOINCREMENT: never that of a deleted category, whose books keep its key.
    sqlStr = QStringLiteral("Insert into %1 (%2,%3) values(?,?)").arg(TableName, FieldPID, FieldCaption);
    qint64 key = 0;
    {
        auto guard = Conn->lock(); // nothing may run between the insert and reading its key
        if (!execSQL(sqlStr, {parentKey, caption}, errStr))
            return false;
        key = Conn->lastInsertRowId();
    }
    parentNode->addChild(newNode({int(key), caption}, 1, 2, nodeIcon(1, 2)));
    reloadIfStale();
    return true;
}

bool TTreeUtils::AddNode(const QString &ACaption, int Index, QTreeWidgetItem *ANode)
{
    Q_UNUSED(Index)
    return addCategory(ACaption, ANode, false);
}

bool TTreeUtils::AddChildNode(const QString &ACaption, int Index, QTreeWidgetItem *ANode)
{
    Q_UNUSED(Index)
    return addCategory(ACaption, ANode, true);
}

bool TTreeUtils::ModifyNodeCaption(const QString &NewCaption, QTreeWidgetItem *Node)
{
    if (!Node)
        return false;
    TNodeData data = nodeData(Node);
    sqlStr = QStringLiteral("Update %1 set %2 = ? where %3 = ?").arg(TableName, FieldCaption, FieldIndex);
    if (!execSQL(sqlStr, {NewCaption, data.Index}, errStr))
        return false;
    data.Caption = NewCaption;
    setNodeData(Node, data);
    Node->setText(0, NewCaption);
    reloadIfStale();
    return true;
}

bool TTreeUtils::InChildNode(int APID, const QTreeWidgetItem *ANode)
{
    for (int i = 0; i < ANode->childCount(); ++i) {
        const QTreeWidgetItem *child = ANode->child(i);
        if (nodeData(child).Index == APID || InChildNode(APID, child))
            return true;
    }
    return false;
}

bool TTreeUtils::ModifyNodePID(int PID, QTreeWidgetItem *Node)
{
    if (!Node || !TreeView || !Node->parent() || Node == TreeView->topLevelItem(0))
        return false;
    const int own = nodeData(Node).Index;
    if (nodeData(Node->parent()).Index == PID || own == PID || InChildNode(PID, Node))
        return false;
    // A parent key that no node carries would hide the category and its subtree for good.
    if (!FindTreeNode(TreeView, PID))
        return false;
    sqlStr = QStringLiteral("Update %1 set %2 = ? where %3 = ?").arg(TableName, FieldPID, FieldIndex);
    return execSQL(sqlStr, {PID, own}, errStr);
}

// ---- delete ----

bool TTreeUtils::DelTableFromIndex(qint64 Index, QString &status)
{
    return execSQL(QStringLiteral("Delete from %1 where %2 = ?").arg(TableName, FieldIndex), {Index}, status);
}

// Deletes every descendant before its parent, the asked-for category last. A failing read
// throws; a failing delete returns false. Key 0 (the root's) and keys seen before are skipped,
// so a damaged table can neither reach the top level nor loop.
bool TTreeUtils::DelTreeFromDB(qint64 ParentID, QSet<qint64> &visited, QString &status)
{
    visited.insert(ParentID);
    QList<qint64> children;
    {
        FDQuery query(Conn);
        query.SQL.SetText(
            QStringLiteral("select %1 from %2 where %3 = ?").arg(FieldIndex, TableName, FieldPID));
        query.Params = {ParentID};
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const QVariant key = query.Fields(0).Value();
            if (key.typeId() == QMetaType::LongLong)
                children.append(key.toLongLong());
        }
    }
    for (const qint64 child : std::as_const(children)) {
        if (child == 0 || visited.contains(child))
            continue;
        if (!DelTreeFromDB(child, visited, status))
            return false;
    }
    return DelTableFromIndex(ParentID, status);
}

bool TTreeUtils::DeleteTree(QTreeWidgetItem *Node)
{
    if (!Node || !TreeView || !Conn)
        return false;
    if (Node == TreeView->topLevelItem(0))
        throw DataError(QStringLiteral("禁止删除根分类！"));

    // One transaction: either the whole subtree goes or none of it.
    QString status;
    bool ok = false;
    {
        auto guard = Conn->lock();
        const bool own = !Conn->InTransaction();
        if (own)
            Conn->StartTransaction();
        try {
            QSet<qint64> visited;
            ok = DelTreeFromDB(nodeData(Node).Index, visited, status);
            if (own && ok)
                Conn->Commit();
        } catch (...) {
            if (own)
                Conn->Rollback();
            throw;
        }
        if (own && !ok)
            Conn->Rollback();
    }
    if (!ok)
        return false;
    delete Node;
    reloadIfStale();
    return true;
}

// ---- loading ----

void TTreeUtils::FillTree()
{
    if (!TreeView)
        return;
    auto *loader = new TTreeFill(TreeView, Conn, TableName, RootText, FieldIndex, FieldPID, FieldCaption);
    ++m_pending;
    m_latest = loader;
    m_latestDone = false;
    m_loaders.append(loader);
    connect(loader, &TTreeFill::done, this, [this, loader](bool applied, bool ok) {
        --m_pending;
        m_loaders.removeAll(loader);
        if (loader == m_latest)
            m_latestDone = true;
        if (applied)
            Q_EMIT loadFinished(ok);
    });
}
