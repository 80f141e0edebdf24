#pragma once

class QAction;
class QMenu;
class QWidget;

// The category subsystem's commands as the window shows them: the actions acAdd, acAddChild, acEdit
// and acDelete and the tree's context menu PopupMenu1. Owned by the window they are made for (its
// keys and the rights find them there); CategoryCommands runs them.
struct CategoryActions {
    QAction *add;
    QAction *addChild;
    QAction *edit;
    QAction *remove;
    QMenu *treeMenu;

    static CategoryActions make(QWidget *window);
};
