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

    QComboBox *RzComboBox1;
    QListWidget *RzCheckList1;
    QListWidget *RzCheckList2;
    QListWidget *RzCheckList3;
    QListWidget *RzCheckList4;
    QPushButton *RzButton1; // 保存权限
    QPushButton *RzButton2; // 读入权限
    QPushButton *RzButton3; // 全选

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
