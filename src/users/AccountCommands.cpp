// The main window's account list on "用户列表": the editor above the list and its commands.
#include "app/Formlogin.h"
#include "app/EditorPlacement.h"
#include "app/EditorState.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/formshuju.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "users/AccountChanges.h"
#include "users/AccountStore.h"
#include "users/PermissionPage.h"
#include "users/Rights.h"
#include "users/RightsEnforcement.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

using placement::caption;
using placement::place;

namespace {
const QString keepPasswordHint = QStringLiteral("留空则保留原密码");
const QString emptyPasswordHint = QStringLiteral("保存后密码为空");

// The key of the account list's current row. The list query is shared by every page, so make sure
// it holds accounts before a key from it is used on user.
int currentAccountId()
{
    FDQuery *list = forms::shuju->FDQuery2;
    if (!list->Active() || list->fieldIndex(QStringLiteral("yonghu")) < 0 ||
        list->fieldIndex(QStringLiteral("zhiwei")) < 0 || list->Eof())
        throw DataError(QStringLiteral("用户列表中没有选中的用户"));
    return int(list->Fields(0).AsInteger());
}
} // namespace

void Tmain::setupAccountPages()
{
    auto *editor = new QWidget(TabSheet3);
    editor->setObjectName(QStringLiteral("accountEditor"));
    editor->setFixedHeight(170);
    editor->setMinimumWidth(640);

    RzEdit16 = place<QLineEdit>(editor, "RzEdit16", 83, 8, 217, 21);
    RzBitBtn4 = place<QPushButton>(editor, "RzBitBtn4", 320, 5, 90, 28);
    RzBitBtn4->setText(QStringLiteral("保存"));
    RzBitBtn4->setToolTip(QStringLiteral("保存编辑区的用户：正在修改的用户被更新，新建的用户被添加（%1）")
                              .arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    accountEditorState = EditorState::create(editor, "accountEditorState", QRect(420, 8, 210, 21));
    RzEdit15 = place<QLineEdit>(editor, "RzEdit15", 83, 35, 217, 21);
    RzEdit13 = place<QLineEdit>(editor, "RzEdit13", 83, 62, 217, 21);
    RzEdit13->setEchoMode(QLineEdit::Password);
    RzRichEdit3 = place<QTextEdit>(editor, "RzRichEdit3", 83, 89, 545, 73);
    RzRichEdit3->setAcceptRichText(false);

    caption(editor, QStringLiteral("用户："), RzEdit16);
    caption(editor, QStringLiteral("职务："), RzEdit15);
    caption(editor, QStringLiteral("密码："), RzEdit13);
    caption(editor, QStringLiteral("备注："), RzRichEdit3);
    setTabOrder(RzEdit16, RzEdit15);
    setTabOrder(RzEdit15, RzEdit13);
    setTabOrder(RzEdit13, RzRichEdit3);
    setTabOrder(RzRichEdit3, RzBitBtn4);
    static_cast<QVBoxLayout *>(TabSheet3->layout())->insertWidget(0, editor);

    // A loaded account's password is never shown: only typing in the box replaces it.
    connect(RzEdit13, &QLineEdit::textEdited, this, [this] {
        yonghupassEdited = true;
        if (yonghue)
            RzEdit13->setPlaceholderText(emptyPasswordHint);
    });

    connect(yonghushua, &QAction::triggered, this, guarded([this] { yonghushuaExecute(); }));
    connect(yonghuedit, &QAction::triggered, this, guarded([this] { yonghueditExecute(); }));
    connect(yonghdel, &QAction::triggered, this, guarded([this] { yonghdelExecute(); }));
    connect(RzBitBtn4, &QPushButton::clicked, this, guarded([this] { RzBitBtn4Click(); }));
    // Straight to the handler, so that without the right the double click says why nothing happens.
    connect(DBGridEh3, &DBGridEh::rowDoubleClicked, this, guarded([this] { yonghueditExecute(); }));

    createPermissionPage(this);
    connect(quanxian, &QAction::triggered, this, guarded([this] { quanxianExecute(); }));
    connect(RzButton1, &QPushButton::clicked, this, guarded([this] { RzButton1Click(); }));
    connect(RzButton2, &QPushButton::clicked, this, guarded([this] { RzButton2Click(); }));
    connect(RzButton3, &QPushButton::clicked, this, guarded([this] { RzButton3Click(); }));
    connect(RzComboBox1, &QComboBox::currentIndexChanged, this, guarded([this] { RzComboBox1Change(); }));
    watchHiddenPages(this);
}

void Tmain::yonghushuaExecute()
{
    requireRight("yonghushua");
    DBGridEh3->setDataSource(forms::shuju->FDQuery2);
    AccountStore::openList(*forms::shuju->FDQuery2);
    DBGridEh3->setColumnTitle(1, QStringLiteral("用户名"));
    DBGridEh3->setColumnTitle(2, QStringLiteral("职务"));
    const int widths[] = {0, 50, 80};
    for (int c = 0; c < 3; ++c)
        DBGridEh3->setColumnWidth(c, widths[c]);
}

void Tmain::yonghueditExecute()
{
    requireRight("yonghuedit");
    // Nothing changes unless the row can be read: a half-set edit mode would let the next save
    // overwrite whichever account was loaded before.
    const int id = currentAccountId();
    const AccountStore::Account account = AccountStore::load(*forms::shuju->FDQuery1, id);
    yonghue = true;
    yonghuid = id;
    accountEditorLoaded = account.name;
    showEditorStates();
    yonghuhash = account.storedHash;
    yonghupassEdited = false;
    RzEdit16->setText(account.name);
    RzEdit13->clear();
    RzEdit13->setPlaceholderText(keepPasswordHint);
    RzEdit15->setText(account.post);
    RzRichEdit3->setPlainText(account.remark);
}

void Tmain::RzBitBtn4Click()
{
    requireRight(yonghue ? "RzBitBtn4/edit" : "RzBitBtn4/new");
    if (RzEdit16->text().isEmpty()) {
        Dialogs::showMessage(QStringLiteral("用户名不能为空，请输入用户名"));
        RzEdit16->setFocus();
        return;
    }
    AccountStore::Account account;
    account.name = RzEdit16->text();
    account.post = RzEdit15->text();
    account.remark = RzRichEdit3->toPlainText();
    if (!yonghue || yonghupassEdited)
        account.password = RzEdit13->text();
    account.storedHash = yonghuhash;
    const AccountChanges::Outcome outcome =
        AccountChanges::save(*forms::shuju->FDQuery1, account,
                             yonghue ? std::optional<int>(yonghuid) : std::nullopt, forms::login->num1);
    if (outcome.result == AccountChanges::Result::AccountAbove) {
        Dialogs::messageBox(QStringLiteral("这个用户拥有您没有的权限（%1），您不能修改它。用户没有保存。")
                                .arg(Rights::describe(outcome.lacking)),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        return;
    }
    yonghue = false;
    showEditorStates();
    yonghupassEdited = false;
    yonghuhash.clear();
    RzEdit13->setPlaceholderText(QString());
    yonghushua->trigger();
    RzEdit16->clear();
}

void Tmain::yonghdelExecute()
{
    requireRight("yonghdel");
    const int id = currentAccountId();
    const AccountChanges::Outcome outcome =
        AccountChanges::remove(*forms::shuju->FDCommand1, id, forms::login->num1);
    switch (outcome.result) {
    case AccountChanges::Result::Done:
        break;
    case AccountChanges::Result::AccountAbove:
        Dialogs::messageBox(QStringLiteral("这个用户拥有您没有的权限（%1），您不能删除它。")
                                .arg(Rights::describe(outcome.lacking)),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        return;
    case AccountChanges::Result::LastAdministrator:
        // Deleting the last account that may set rights would lock everyone out of them for good.
        Dialogs::messageBox(
            QStringLiteral("这是最后一个可以设置权限的用户（“6系统管理”的修改权限），不能删除。"),
            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        return;
    }
    Dialogs::showMessage(QStringLiteral("用户删除成功！"));
    yonghushua->trigger();
}
