#include "tree/CategoryCommands.h"
#include "books/BookStore.h"
#include "platform/Dialogs.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

CategoryCommands::CategoryCommands(PageContext context, Controls controls, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_controls(controls)
{
}

// The books of a category being deleted stay, filed under a category that is gone: the line of the
// question that says how many and that the root's list is where they show; empty without books.
QString CategoryCommands::booksStaying(const QModelIndex &node) const
{
    QList<int> subtree;
    QList<QModelIndex> pending{node};
    while (!pending.isEmpty()) {
        const QModelIndex at = pending.takeLast();
        subtree.append(TTreeUtils::nodeData(at).Index);
        for (int row = 0; row < node.model()->rowCount(at); ++row)
            pending.append(node.model()->index(row, 0, at));
    }
    const int books = BookStore::countFiledUnder(m_context.connection, subtree);
    if (books == 0)
        return QString();
    return QStringLiteral("\n%1中有 %2 本图书。图书不会被删除，删除分类后它们列在“%3”（根分类）之下。")
        .arg(subtree.size() > 1 ? QStringLiteral("该分类及其子分类") : QStringLiteral("该分类"))
        .arg(books)
        .arg(TTreeUtils::nodeData(m_controls.tree->indexOf(0)).Caption);
}

bool CategoryCommands::captionGiven() const
{
    if (!m_controls.caption->text().isEmpty())
        return true;
    Dialogs::showMessage(QStringLiteral("请添分类"));
    m_controls.caption->setFocus();
    return false;
}

void CategoryCommands::add()
{
    m_context.requireRight("acAdd");
    if (captionGiven() && m_utils)
        m_utils->AddNode(m_controls.caption->text(), -1);
}

void CategoryCommands::addChild()
{
    m_context.requireRight("acAddChild");
    if (captionGiven() && m_utils)
        m_utils->AddChildNode(m_controls.caption->text(), -1);
}

void CategoryCommands::edit()
{
    m_context.requireRight("acEdit");
    const QModelIndex node = m_controls.tree->selectedNode();
    if (node.isValid())
        m_controls.tree->edit(node);
}

void CategoryCommands::remove()
{
    m_context.requireRight("acDelete");
    const QModelIndex node = m_controls.tree->selectedNode();
    if (!node.isValid() || !m_utils)
        return;
    // A reload may replace every node while the question is open: find the node again by its key.
    const int key = TTreeUtils::nodeData(node).Index;
    QString question = QStringLiteral("你确认要删除\"") + node.data().toString() + QStringLiteral("\"吗?");
    if (node.parent().isValid()) // the root cannot be deleted: the error says so after the question
        question += booksStaying(node);
    if (Dialogs::messageBox(question, QStringLiteral("提示"), Dialogs::Icon::Question,
                            Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
        return;
    const QModelIndex again = m_controls.tree->indexOf(key);
    if (again.isValid() && m_utils)
        m_utils->DeleteTree(again);
}

void CategoryCommands::showSelected()
{
    m_controls.nodeCaption->setText(m_utils->getSelNodeCaption());
    m_controls.nodeIndex->setText(QString::number(m_utils->getSelNodeIndex()));
    const TNodeData parent = m_utils->getTreeNodeData(m_utils->selectedNode().parent());
    m_controls.parentCaption->setText(parent.Caption);
    m_controls.parentIndex->setText(QString::number(parent.Index));
}

void CategoryCommands::selectionChanged()
{
    if (!m_utils || !m_utils->selectedNode().isValid())
        return; // the tree reports changes while a load empties it
    showSelected();
    m_controls.refreshBooks->trigger();
}

void CategoryCommands::dropped(const QModelIndex &target)
{
    m_context.requireRight("TreeView1/drop");
    const QModelIndex moved = m_controls.tree->selectedNode();
    if (target.isValid() && moved.isValid() && m_utils) {
        // Keys, not nodes, survive a reload that lands while the question is open.
        const int targetKey = TTreeUtils::nodeData(target).Index;
        const int movedKey = TTreeUtils::nodeData(moved).Index;
        if (Dialogs::messageBox(QStringLiteral("您确认要移动分类吗？"), QStringLiteral("提示"),
                                Dialogs::Icon::Question, Dialogs::Yes | Dialogs::No) == Dialogs::Yes) {
            const QModelIndex node = m_controls.tree->indexOf(movedKey);
            if (m_utils && node.isValid() && m_utils->ModifyNodePID(targetKey, node))
                m_utils->FillTree();
        }
    }
    m_controls.refreshBooks->trigger();
}

void CategoryCommands::edited(const QModelIndex &node, const QString &text)
{
    m_context.requireRight("TreeView1/edit");
    // The renamed category may be the selected one or its parent: the labels show its new name.
    if (m_utils && m_utils->ModifyNodeCaption(text, node) && m_utils->selectedNode().isValid())
        showSelected();
}
