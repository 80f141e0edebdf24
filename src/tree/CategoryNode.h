#pragma once
#include "tree/TreeUtils.h"

#include <QIcon>
#include <QTreeWidgetItem>

// A node of the category tree. Its record, pictures and text are plain members that data() answers,
// so a tree of thousands of nodes is built and dropped with one object and one string per node
// instead of a list of stored values each.
class CategoryNode final : public QTreeWidgetItem {
public:
    static constexpr int NodeType = QTreeWidgetItem::UserType + 1;

    CategoryNode(const TNodeData &record, int imageIndex, int selectedIndex, const QIcon &icon);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;
    QTreeWidgetItem *clone() const override;

    const TNodeData &record() const { return m_record; }

private:
    TNodeData m_record;
    QString m_text; // what the node shows; an in-place edit may change it apart from the record
    QIcon m_icon;
    int m_imageIndex;
    int m_selectedIndex;
};
