#pragma once
#include "platform/FDQuery.h"
#include "platform/PageContext.h"

#include <QWidget>

class QAction;
class QComboBox;
class QListWidget;
class QPushButton;

// The page "权限设置" (TabSheet5): a grid of view, add, modify and delete boxes per area for a chosen
// account, read from and saved to the rights table. The window's action quanxian rebuilds it.
class PermissionPage : public QWidget {
    Q_OBJECT
public:
    PermissionPage(const PageContext &context, QAction *refresh, QWidget *parent);

    // The controls, with their object names (by which tests, settings and scripts find them).
    QComboBox *accountBox;        // RzComboBox1: the account whose rights are shown
    QListWidget *viewList;        // RzCheckList1, 查看权限: one row per area
    QListWidget *addList;         // RzCheckList2, 新增
    QListWidget *modifyList;      // RzCheckList3, 修改
    QListWidget *deleteList;      // RzCheckList4, 删除
    QPushButton *saveButton;      // RzButton1, 保存权限
    QPushButton *readButton;      // RzButton2, 读入权限
    QPushButton *selectAllButton; // RzButton3, 全选

    void quanxianExecute();
    void RzComboBox1Change(); // shows the chosen account's rights
    void RzButton1Click();
    void RzButton2Click(); // 读入权限
    void RzButton3Click(); // 全选

Q_SIGNALS:
    // The logged-in account saved its own rights: it works under the new ones at once.
    void ownRightsSaved(int account);

private:
    PageContext m_context;
    FDQuery m_accounts; // the page's own: the accounts offered in the box
};
