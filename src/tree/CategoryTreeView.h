#pragma once
#include <QTreeView>

class CategoryModel;

// The category tree view over its own CategoryModel: drags only within itself, drops and finished
// in-place edits reported to the window instead of being applied by the view. Nodes are addressed
// by their category's key.
class CategoryTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit CategoryTreeView(QWidget *parent = nullptr);

    CategoryModel *categories() const { return m_model; }
    QModelIndex indexOf(int key) const; // invalid when no node has this key
    // The selected node (the current one when it is selected), or an invalid index.
    QModelIndex selectedNode() const;
    int currentKey() const; // the selected node's key; -1 with no selection, 0 for the root
    // Brings the node into view and gives where it is shown, to click; empty when no node has the key.
    QRect keyRect(int key);

Q_SIGNALS:
    void selectedNodeChanged();
    void dropped(const QModelIndex &target);                   // invalid off any node
    void edited(const QModelIndex &node, const QString &text); // in-place editing ended with a new text

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

protected Q_SLOTS:
    void commitData(QWidget *editor) override;

private:
    CategoryModel *m_model;
};
