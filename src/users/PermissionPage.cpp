// The page "权限设置": a grid of view, add, modify and delete boxes per area for a chosen account.
// The page is rebuilt on every visit and stores nothing.
#include "users/PermissionPage.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/formshuju.h"
#include "users/AccountStore.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int rowHeight = 24;
constexpr int rows = 5;
constexpr int listTop = 76;

// Plain one-pixel frames and one fixed row height, so the rows of the four lists line up.
QListWidget *checkList(QWidget *parent, const char *name, const QString &heading, int x, int width)
{
    auto *label = new QLabel(heading, parent);
    label->setGeometry(x, listTop - 24, width, 20);
    auto *list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setFrameStyle(QFrame::Box | QFrame::Plain);
    list->setLineWidth(1);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::TabFocus);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setGeometry(x, listTop, width, rows * rowHeight + 2);
    return list;
}

void fill(QListWidget *list, const QStringList &texts)
{
    list->clear();
    for (const QString &text : texts) {
        auto *item = new QListWidgetItem(text, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(list->width() - 2, rowHeight));
    }
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, 96, 28);
    return b;
}
} // namespace

void createPermissionPage(Tmain *w)
{
    auto *panel = new QWidget(w->TabSheet5);
    panel->setObjectName(QStringLiteral("permissionPanel"));
    panel->setFixedSize(520, listTop + rows * rowHeight + 2 + 12);

    auto *label = new QLabel(QStringLiteral("用户："), panel);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(8, 12, 48, 24);
    w->RzComboBox1 = new QComboBox(panel);
    w->RzComboBox1->setObjectName(QStringLiteral("RzComboBox1"));
    w->RzComboBox1->setGeometry(58, 12, 182, 24);

    w->RzCheckList1 = checkList(panel, "RzCheckList1", QStringLiteral("查看权限："), 16, 150);
    w->RzCheckList2 = checkList(panel, "RzCheckList2", QStringLiteral("新增"), 174, 60);
    w->RzCheckList3 = checkList(panel, "RzCheckList3", QStringLiteral("修改"), 242, 60);
    w->RzCheckList4 = checkList(panel, "RzCheckList4", QStringLiteral("删除"), 310, 60);

    w->RzButton1 = button(panel, "RzButton1", QStringLiteral("保存权限"), 394, listTop);
    w->RzButton2 = button(panel, "RzButton2", QStringLiteral("读入权限"), 394, listTop + 38);
    w->RzButton3 = button(panel, "RzButton3", QStringLiteral("全选"), 394, listTop + 76);

    auto *layout = static_cast<QVBoxLayout *>(w->TabSheet5->layout());
    layout->insertWidget(0, panel, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
}

void Tmain::quanxianExecute()
{
    const QList<AccountStore::Entry> accounts = AccountStore::entries(*forms::shuju->FDQuery1);
    RzComboBox1->clear();
    for (const AccountStore::Entry &account : accounts)
        RzComboBox1->addItem(account.name, account.id);
    fill(RzCheckList1, {QStringLiteral("2图书列表"), QStringLiteral("3作者资料"), QStringLiteral("4用户维护"),
                        QStringLiteral("5新增图书"), QStringLiteral("6系统管理")});
    for (QListWidget *list : {RzCheckList2, RzCheckList3, RzCheckList4})
        fill(list, QStringList(rows));
}

// Rights are not stored yet: the button is there and does nothing.
void Tmain::RzButton1Click() {}
