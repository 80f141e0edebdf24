#pragma once
#include "platform/PageContext.h"

#include <QModelIndex>
#include <QObject>
#include <QPointer>

class CategoryTreeView;
class QAction;
class QLabel;
class QLineEdit;
class TTreeUtils;

// The category commands of the main window: add, add child, rename, delete and move categories in
// the tree view, and the labels that show the selected category. The window hands in the controls
// and the tree object; every change goes through TTreeUtils.
class CategoryCommands : public QObject {
    Q_OBJECT
public:
    // The window's controls these commands read and fill.
    struct Controls {
        CategoryTreeView *tree;
        QLineEdit *caption; // the caption of a new category
        QLabel *nodeCaption;
        QLabel *nodeIndex;
        QLabel *parentCaption;
        QLabel *parentIndex;
        QAction *refreshBooks; // lists the books of the selected category
    };

    CategoryCommands(PageContext context, Controls controls, QObject *parent = nullptr);

    // The tree object, made when the window is first shown.
    void setTree(TTreeUtils *tree) { m_utils = tree; }

    void add();                              // beside the selected category
    void addChild();                         // under the selected category
    void edit();                             // starts the in-place rename of the selected node
    void remove();                           // asks, then deletes the selected category with its subtree
    void selectionChanged();                 // fills the labels, lists the category's books
    void dropped(const QModelIndex &target); // asks, then moves the selected category
    void edited(const QModelIndex &node, const QString &text); // stores the caption typed in place

private:
    bool captionGiven() const;
    QString booksStaying(const QModelIndex &node) const;
    void showSelected(); // the labels, from the selected node as the tree holds it now

    PageContext m_context;
    Controls m_controls;
    QPointer<TTreeUtils> m_utils;
};
