// The page "权限设置": a grid of view, add, modify and delete boxes per area for a chosen account,
// read from and saved to the rights table. The page is rebuilt on every visit.
#include "users/PermissionPage.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "session/Rights.h"
#include "users/AccountStore.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace {
constexpr int rows = 5;

// One row height for the four lists, so that their rows line up into one grid: the design's 24
// pixels, or more where the font or the check box needs it.
int rowHeightFor(const QWidget *list)
{
    const int indicator = list->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, list);
    return qMax(24, qMax(indicator, list->fontMetrics().height()) + 6);
}

// The width a list needs to show its check boxes and its longest text whole.
int listWidthFor(const QListWidget *list, const QString &longestText)
{
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    if (!longestText.isEmpty()) {
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = longestText;
    }
    const QSize item = list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), list);
    return item.width() + 2 * list->frameWidth() + 8;
}

// Plain one-pixel frames and one fixed row height, so the rows of the four lists line up. The list
// is as tall as its five rows and as wide as its heading and texts need, and wider with the window.
QListWidget *checkList(QWidget *parent, const char *name, const QString &longestText, int designWidth)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setFrameStyle(QFrame::Box | QFrame::Plain);
    list->setLineWidth(1);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::TabFocus);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFixedHeight(rows * rowHeightFor(list) + 2 * list->frameWidth());
    list->setMinimumWidth(qMax(designWidth, listWidthFor(list, longestText)));
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return list;
}

// The rows take the list's whole width whatever width the window gives it: only their height is set.
void fill(QListWidget *list, const QStringList &texts)
{
    list->clear();
    const int height = rowHeightFor(list);
    for (const QString &text : texts) {
        auto *item = new QListWidgetItem(text, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(1, height));
    }
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumSize(96, 28);
    return b;
}

const QStringList &areaCaptions()
{
    static const QStringList captions{QStringLiteral("2图书列表"), QStringLiteral("3作者资料"),
                                      QStringLiteral("4用户维护"), QStringLiteral("5新增图书"),
                                      QStringLiteral("6系统管理")};
    return captions;
}

QString longest(const QStringList &texts, const QFontMetrics &metrics)
{
    QString result;
    for (const QString &text : texts)
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(result))
            result = text;
    return result;
}
} // namespace

PermissionPage::PermissionPage(const PageContext &context, QAction *refresh, QWidget *parent)
    : QWidget(parent), m_context(context), m_accounts(&context.connection)
{
    setObjectName(QStringLiteral("TabSheet5"));
    auto *layout = new QVBoxLayout(this);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("permissionPanel"));

    // The grid: the account on top; below it the four lists side by side, each under its heading;
    // the three buttons to their right, one above the other. The lists share the width the window
    // has beyond the least in the design's proportions (the area names' list the widest); the rest
    // stays empty on the right.
    auto *grid = new QGridLayout(panel);
    grid->setHorizontalSpacing(8);

    auto *accountRow = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("用户："), panel);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    accountBox = new QComboBox(panel);
    accountBox->setObjectName(QStringLiteral("RzComboBox1"));
    // A long account name is shown in the list that drops down, not by widening the page.
    accountBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    accountBox->setMinimumContentsLength(12);
    accountRow->addWidget(label);
    accountRow->addWidget(accountBox, 1);
    grid->addLayout(accountRow, 0, 0, 1, 4);
    grid->setRowMinimumHeight(1, 4);

    struct Column {
        const char *name;
        QString heading;
        QString longestText;
        int designWidth;
        int stretch;
    };
    const QList<Column> columns{
        {"RzCheckList1", QStringLiteral("查看权限："), longest(areaCaptions(), panel->fontMetrics()), 150, 5},
        {"RzCheckList2", QStringLiteral("新增"), QString(), 60, 2},
        {"RzCheckList3", QStringLiteral("修改"), QString(), 60, 2},
        {"RzCheckList4", QStringLiteral("删除"), QString(), 60, 2},
    };
    QList<QListWidget *> lists;
    for (int c = 0; c < columns.size(); ++c) {
        grid->addWidget(new QLabel(columns[c].heading, panel), 2, c);
        lists << checkList(panel, columns[c].name, columns[c].longestText, columns[c].designWidth);
        grid->addWidget(lists.last(), 3, c, Qt::AlignTop);
        grid->setColumnStretch(c, columns[c].stretch);
    }
    viewList = lists[0];
    addList = lists[1];
    modifyList = lists[2];
    deleteList = lists[3];

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    saveButton = button(panel, "RzButton1", QStringLiteral("保存权限"));
    readButton = button(panel, "RzButton2", QStringLiteral("读入权限"));
    selectAllButton = button(panel, "RzButton3", QStringLiteral("全选"));
    for (QPushButton *b : {saveButton, readButton, selectAllButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    grid->setColumnMinimumWidth(4, 16); // a gap between the lists and the buttons
    grid->addLayout(buttons, 3, 5);
    grid->setColumnStretch(6, 11);
    grid->setRowStretch(4, 1);

    layout->addWidget(panel);

    connect(refresh, &QAction::triggered, this, guarded([this] { quanxianExecute(); }));
    connect(saveButton, &QPushButton::clicked, this, guarded([this] { RzButton1Click(); }));
    connect(readButton, &QPushButton::clicked, this, guarded([this] { RzButton2Click(); }));
    connect(selectAllButton, &QPushButton::clicked, this, guarded([this] { RzButton3Click(); }));
    connect(accountBox, &QComboBox::currentIndexChanged, this, guarded([this] { RzComboBox1Change(); }));
}

namespace {
// Column r of the grid holds right r: view, add, modify, delete; row i holds area i.
QList<QListWidget *> rightColumns(const PermissionPage *w)
{
    return {w->viewList, w->addList, w->modifyList, w->deleteList};
}

bool gridFilled(const PermissionPage *w)
{
    for (QListWidget *list : rightColumns(w))
        if (list->count() != Rights::AreaCount)
            return false;
    return true;
}

void showRights(const PermissionPage *w, const Rights::AccountRights &rights)
{
    const QList<QListWidget *> columns = rightColumns(w);
    for (int r = 0; r < Rights::RightCount; ++r)
        for (int i = 0; i < Rights::AreaCount; ++i)
            columns[r]->item(i)->setCheckState(
                rights.stored(Rights::Areas[i], Rights::Right(r)) ? Qt::Checked : Qt::Unchecked);
}

Rights::AccountRights tickedRights(const PermissionPage *w)
{
    Rights::AccountRights rights = Rights::AccountRights::none();
    const QList<QListWidget *> columns = rightColumns(w);
    for (int r = 0; r < Rights::RightCount; ++r)
        for (int i = 0; i < Rights::AreaCount; ++i)
            rights.set(Rights::Areas[i], Rights::Right(r), columns[r]->item(i)->checkState() == Qt::Checked);
    return rights;
}

std::optional<int> chosenAccount(const PermissionPage *w)
{
    const QVariant id = w->accountBox->currentData();
    return id.isValid() ? std::optional<int>(id.toInt()) : std::nullopt;
}
} // namespace

void PermissionPage::quanxianExecute()
{
    m_context.requireRight("quanxian");
    const QVariant chosen = accountBox->currentData();
    const QList<AccountStore::Entry> accounts = AccountStore::entries(m_accounts);
    {
        // Filled quietly: the rights are shown once, for the account chosen at the end.
        const QSignalBlocker quiet(accountBox);
        accountBox->clear();
        for (const AccountStore::Entry &account : accounts)
            accountBox->addItem(account.name, account.id);
        const int again = chosen.isValid() ? accountBox->findData(chosen) : -1;
        accountBox->setCurrentIndex(again >= 0 ? again : (accounts.isEmpty() ? -1 : 0));
    }
    fill(viewList, areaCaptions());
    for (QListWidget *list : {addList, modifyList, deleteList})
        fill(list, QStringList(rows));
    RzComboBox1Change();
}

void PermissionPage::RzComboBox1Change()
{
    m_context.requireRight("quanxian");
    if (!gridFilled(this))
        return;
    const std::optional<int> account = chosenAccount(this);
    showRights(this, account ? Rights::load(m_context.connection, *account) : Rights::AccountRights::none());
}

// Reads the chosen account's stored rights again, dropping unsaved ticks.
void PermissionPage::RzButton2Click()
{
    m_context.requireRight("quanxian");
    if (!gridFilled(this) || !chosenAccount(this)) {
        Dialogs::showMessage(QStringLiteral("请先选择用户"));
        return;
    }
    RzComboBox1Change();
}

void PermissionPage::RzButton3Click()
{
    if (gridFilled(this))
        showRights(this, Rights::AccountRights::all());
}

void PermissionPage::RzButton1Click()
{
    m_context.requireRight("RzButton1");
    const std::optional<int> account = chosenAccount(this);
    if (!gridFilled(this) || !account) {
        Dialogs::showMessage(QStringLiteral("请先选择用户"));
        return;
    }
    const QString name = accountBox->currentText();
    QList<Rights::Grant> lacking;
    switch (Rights::save(m_context.connection, *account, tickedRights(this), m_context.account(), &lacking)) {
    case Rights::SaveResult::Saved:
        // Someone who changes their own rights works under the new ones at once.
        if (*account == m_context.account())
            Q_EMIT ownRightsSaved(*account);
        Dialogs::showMessage(QStringLiteral("“%1”的权限保存成功！").arg(name));
        break;
    case Rights::SaveResult::NoAccount:
        Dialogs::messageBox(QStringLiteral("用户“%1”已不存在，权限没有保存。").arg(name),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        break;
    case Rights::SaveResult::LastAdministrator:
        Dialogs::messageBox(
            QStringLiteral("“%1”是最后一个可以设置权限的用户，不能取消它在“6系统管理”的查看或修改权限，"
                           "否则没有人能再设置权限。权限没有保存。")
                .arg(name),
            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        break;
    case Rights::SaveResult::AccountAbove:
        Dialogs::messageBox(QStringLiteral("“%1”拥有您没有的权限（%2），您不能更改它的权限。权限没有保存。")
                                .arg(name, Rights::describe(lacking)),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        break;
    case Rights::SaveResult::BeyondSaver:
        // Refused rather than trimmed to what the saver holds: a save that quietly stores other
        // ticks than the ones shown would mislead.
        Dialogs::messageBox(QStringLiteral("您自己没有这些权限，不能授予“%1”：%2。权限没有保存。")
                                .arg(name, Rights::describe(lacking)),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        break;
    }
}
