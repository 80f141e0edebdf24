#pragma once
#include "platform/PageContext.h"
#include "tree/CategoryActions.h"

#include <QModelIndex>
#include <QObject>
#include <functional>

class CategoryCommands;
class CategoryTreeView;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TTreeUtils;

// The category tree as a part of the main window: the tree view (TreeView1) with its context menu
// (PopupMenu1), the caption of a new category and the buttons that add it (edtCaption, btnAdd,
// btnAddChild), the labels of the selected category (lblNodeCaption ... lblParentIndex), the
// actions acAdd, acAddChild, acEdit and acDelete, and the loader that fills the tree. The window
// places the controls it is given; the page runs them.
class CategoryPage : public QObject {
    Q_OBJECT
public:
    // `refreshBooks` lists the selected category's books; `showBooks` brings the book list forward
    // after a click on the tree. The actions and the controls are made for `window`, whose keys and
    // rights find them there.
    CategoryPage(PageContext context, QAction *refreshBooks, std::function<void()> showBooks,
                 QWidget *window);

    const CategoryActions &actions() const { return m_actions; }
    CategoryTreeView *tree() const { return m_tree; }
    QWidget *captionBar() const { return m_captionBar; } // the caption and the two add buttons
    QWidget *labels() const { return m_labels; }         // the selected category and its parent

    // Reads the categories into the tree in the background; `loaded` runs once they are there.
    void load(std::function<void()> loaded);
    void reload();                                  // reads them again, where they were loaded
    void unload();                                  // the loader goes, at the window's close
    TTreeUtils *loader() const { return m_loader; } // null before load()
    int selectedCategory() const;                   // -1 when none, 0 for the root
    QString selectedCaption() const;                // empty when none

    void acAddExecute();      // a category beside the selected one, named by edtCaption
    void acAddChildExecute(); // one under the selected category
    void acEditExecute();     // starts the in-place rename of the selected category
    void acDeleteExecute();   // asks, then deletes the selected category with its subtree
    void TreeView1Change();   // the labels and the book list follow the selection
    void TreeView1Click();    // brings the book list forward
    void TreeView1DragDrop(const QModelIndex &target);                  // asks, then moves the category
    void TreeView1Edited(const QModelIndex &node, const QString &text); // stores the caption typed

private:
    QWidget *makeCaptionBar(QWidget *window);
    QWidget *makeLabels(QWidget *window);
    void wire();

    PageContext m_context;
    std::function<void()> m_showBooks;
    CategoryActions m_actions;
    CategoryTreeView *m_tree;
    QLineEdit *m_captionEdit = nullptr;
    QLabel *m_nodeCaption = nullptr, *m_nodeIndex = nullptr, *m_parentCaption = nullptr,
           *m_parentIndex = nullptr;
    QWidget *m_captionBar;
    QWidget *m_labels;
    CategoryCommands *m_commands = nullptr;
    TTreeUtils *m_loader = nullptr; // owned
};
