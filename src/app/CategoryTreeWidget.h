#pragma once
#include <QTreeWidget>

// The category tree view: drags only within itself, drops and finished in-place edits reported to
// the window instead of being applied by the view.
class CategoryTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit CategoryTreeWidget(QWidget *parent = nullptr);

Q_SIGNALS:
    void dropped(QTreeWidgetItem *target);                   // target is null off any node
    void edited(QTreeWidgetItem *node, const QString &text); // in-place editing ended with a new text

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

protected Q_SLOTS:
    void commitData(QWidget *editor) override;
};
