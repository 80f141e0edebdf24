/*
 * Makes the four category actions on the window, each with its object name, caption and tip, and
 * the tree's context menu PopupMenu1, which shows them as items N1, N2, N4 and N3. The commands'
 * right checks go by these object names (acAdd, acAddChild, acEdit, acDelete).
 */
#include "tree/CategoryActions.h"
#include "widgets/CommandItems.h"

#include <QAction>
#include <QWidget>
#include <QMenu>

CategoryActions CategoryActions::make(QWidget *window)
{
    using CommandItems::addItem;
    using CommandItems::makeAction;
    CategoryActions actions{};
    actions.add = makeAction(window, "acAdd", QStringLiteral("添加分类"),
                             QStringLiteral("在选中分类的同一级添加分类，名称取自“请输入标题”"));
    actions.addChild = makeAction(window, "acAddChild", QStringLiteral("添加子分类"),
                                  QStringLiteral("在选中分类之下添加子分类，名称取自“请输入标题”"));
    actions.remove = makeAction(window, "acDelete", QStringLiteral("删除分类"),
                                QStringLiteral("删除选中的分类和它的全部子分类"));
    actions.edit =
        makeAction(window, "acEdit", QStringLiteral("编辑分类"), QStringLiteral("修改选中分类的名称（F2）"));
    actions.treeMenu = CommandItems::makeMenu(window, "PopupMenu1");
    addItem(actions.treeMenu, "N1", actions.add);
    addItem(actions.treeMenu, "N2", actions.addChild);
    addItem(actions.treeMenu, "N4", actions.edit);
    // The menu shows add, add child, edit, then a separator, then delete, so the item names run
    // N1, N2, N4, N5, N3.
    actions.treeMenu->addSeparator()->setObjectName(QStringLiteral("N5"));
    addItem(actions.treeMenu, "N3", actions.remove);
    return actions;
}
