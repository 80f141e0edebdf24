// The main window's category commands: add, rename, delete and move categories in TreeView1.
#include "app/Formmain.h"
#include "platform/Dialogs.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

void Tmain::acAddExecute()
{
    requireRight("acAdd");
    const QString caption = edtCaption->text();
    if (caption.isEmpty()) {
        Dialogs::showMessage(QStringLiteral("请添分类"));
        edtCaption->setFocus();
        return;
    }
    // The -1 index is ignored by AddNode, because the table hands out the key.
    TreeUtil->AddNode(caption, -1, nullptr);
}

// Same check as acAddExecute, but the new category goes under the reference node instead of beside
// it.
void Tmain::acAddChildExecute()
{
    requireRight("acAddChild");
    const QString caption = edtCaption->text();
    if (caption.isEmpty()) {
        Dialogs::showMessage(QStringLiteral("请添分类"));
        edtCaption->setFocus();
        return;
    }
    TreeUtil->AddChildNode(caption, -1, nullptr);
}

void Tmain::acEditExecute()
{
    requireRight("acEdit");
    // Only opens the in-place editor; the rename statement is written once editing ends with a new
    // text.
    if (QTreeWidgetItem *node = TreeUtil->selectedNode())
        TreeView1->editItem(node, 0);
}

void Tmain::acDeleteExecute()
{
    requireRight("acDelete");
    QTreeWidgetItem *node = TreeUtil->selectedNode();
    if (!node)
        return;
    // A reload may replace every node while the question is open: find the node again by its key.
    const int key = TTreeUtils::nodeData(node).Index;
    // The caption is read before the dialog opens, because a reload may replace the node while the
    // question is shown.
    const QString question = QStringLiteral("你确认要删除\"") + node->text(0) + QStringLiteral("\"吗?");
    if (Dialogs::messageBox(question, QStringLiteral("提示"), Dialogs::Icon::Question,
                            Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
        return;
    // If a reload dropped the key meanwhile, nothing is deleted and nothing is reported.
    if (QTreeWidgetItem *again = TTreeUtils::FindTreeNode(TreeView1, key))
        TreeUtil->DeleteTree(again);
}

void Tmain::TreeView1Change()
{
    if (!TreeUtil || !TreeUtil->selectedNode())
        return; // the tree reports changes while a load empties it
    lblNodeCaption->setText(TreeUtil->getSelNodeCaption());
    lblNodeIndex->setText(QString::number(TreeUtil->getSelNodeIndex()));
    // getTreeNodeData answers an absent parent with the root's record, so selecting the root shows
    // the root as its own parent.
    const TNodeData parent = TreeUtil->getTreeNodeData(TreeUtil->selectedNode()->parent());
    lblParentCaption->setText(parent.Caption);
    lblParentIndex->setText(QString::number(parent.Index));
    htshua->trigger();
}

void Tmain::TreeView1Click()
{
    // A click switches to TabSheet1 unless TabSheet1 or TabSheet4 is already shown.
    QWidget *page = RzPageControl1->currentWidget();
    if (page != TabSheet1 && page != TabSheet4)
        RzPageControl1->setCurrentWidget(TabSheet1);
}

void Tmain::TreeView1DragDrop(QTreeWidgetItem *target)
{
    requireRight("TreeView1/drop");
    QTreeWidgetItem *moved = TreeUtil->selectedNode();
    // Nothing is asked when the drop lands off every node or nothing is selected.
    if (target && moved) {
        // Keys, not nodes, survive a reload that lands while the question is open.
        const int targetKey = TTreeUtils::nodeData(target).Index;
        const int movedKey = TTreeUtils::nodeData(moved).Index;
        if (Dialogs::messageBox(QStringLiteral("您确认要移动分类吗？"), QStringLiteral("提示"),
                                Dialogs::Icon::Question, Dialogs::Yes | Dialogs::No) == Dialogs::Yes) {
            QTreeWidgetItem *node = TTreeUtils::FindTreeNode(TreeView1, movedKey);
            // ModifyNodePID writes only the parent key, so the tree is reloaded here, and only
            // when that write was allowed and succeeded.
            if (node && TreeUtil->ModifyNodePID(targetKey, node))
                TreeUtil->FillTree();
        }
    }
    // Fires whether the move was done, refused or cancelled.
    htshua->trigger();
}

void Tmain::TreeView1Edited(QTreeWidgetItem *node, const QString &text)
{
    requireRight("TreeView1/edit");
    // The model's caption changes only if the rename statement succeeds.
    TreeUtil->ModifyNodeCaption(text, node);
}
