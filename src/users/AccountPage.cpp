/*
 * Builds the account editor from AccountStore::fields above a grid of accounts, and routes the
 * window's refresh, edit and remove actions, the save button and the grid's double click to the
 * page's handlers, each wrapped in guarded. Four fields share the editor's state:
 * yonghueditExecute sets yonghue, yonghuid, yonghuhash and yonghupassEdited from a load,
 * RzBitBtn4Click passes them to AccountChanges::save and clears them after a successful save, and
 * forgetLoaded drops edit mode. Every handler first asks the page context for its right. A
 * successful save or delete ends by triggering the refresh action, which reloads the list through
 * yonghushuaExecute.
 */
#include "users/AccountPage.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "session/Rights.h"
#include "users/AccountChanges.h"
#include "users/AccountStore.h"
#include "widgets/EditorPlacement.h"
#include "widgets/EditorState.h"
#include "widgets/RecordEditor.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// Shown in the empty password box after a load; once the user types in edit mode, the textEdited
// handler swaps it for emptyPasswordHint.
const QString keepPasswordHint = QStringLiteral("留空则保留原密码");
const QString emptyPasswordHint = QStringLiteral("保存后密码为空");
} // namespace

// The list, the editor's loads and saves, and the delete statement each get their own statement
// object on the context's connection.
AccountPage::AccountPage(const PageContext &context, QAction *refresh, QAction *edit, QAction *remove,
                         QMenu *gridMenu, QWidget *parent)
    : QWidget(parent), m_context(context), m_accountList(&context.connection),
      m_accountRecord(&context.connection), m_statements(&context.connection), m_refresh(refresh)
{
    setObjectName(QStringLiteral("TabSheet3"));
    auto *column = new QVBoxLayout(this);

    m_editor = new QWidget(this);
    m_editor->setObjectName(QStringLiteral("accountEditor"));
    // The save button and the state label get boxes in the editor's grid beside the fields that
    // RecordEditor::build lays out.
    const QRect saveBox(320, 5, 90, 28);
    const QRect stateBox(420, 8, 210, 21);
    EditorGrid grid = RecordEditor::build(m_editor, AccountStore::fields(), {saveBox, stateBox});
    // Looks a line edit up by its object name, so the names below must match those in
    // AccountStore::fields; findChild gives nullptr for a name that is not there.
    auto field = [this](const char *name) { return m_editor->findChild<QLineEdit *>(QLatin1String(name)); };
    userNameEdit = field("RzEdit16");
    postEdit = field("RzEdit15");
    passwordEdit = field("RzEdit13");
    remarkEdit = m_editor->findChild<QTextEdit *>(QStringLiteral("RzRichEdit3"));
    saveButton = placement::make<QPushButton>(m_editor, "RzBitBtn4");
    saveButton->setMinimumWidth(saveBox.width());
    saveButton->setText(QStringLiteral("保存"));
    saveButton->setToolTip(QStringLiteral("保存编辑区的用户：正在修改的用户被更新，新建的用户被添加（%1）")
                               .arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    grid.place(saveButton, saveBox);
    accountEditorState = EditorState::create(m_editor, "accountEditorState");
    grid.place(accountEditorState, stateBox, {}, true); // room for the loaded name
    // Runs after the save button is placed, so the button can join the tab order after the fields.
    RecordEditor::orderTabsByPlace(m_editor, AccountStore::fields(), saveButton);
    column->addWidget(m_editor);

    accountGrid = new DBGridEh(this);
    accountGrid->setObjectName(QStringLiteral("DBGridEh3"));
    accountGrid->setContextMenu(gridMenu);
    accountGrid->setFooterRowCount(0);
    accountGrid->setMinimumHeight(120);
    column->addWidget(accountGrid, 1);

    // A loaded account's password is never shown: only typing in the box replaces it.
    connect(passwordEdit, &QLineEdit::textEdited, this, [this] {
        // Set for a new account too, but it is only read in edit mode, where it decides whether
        // the typed password is sent.
        yonghupassEdited = true;
        if (yonghue)
            passwordEdit->setPlaceholderText(emptyPasswordHint);
    });
    connect(refresh, &QAction::triggered, this, guarded([this] { yonghushuaExecute(); }));
    connect(edit, &QAction::triggered, this, guarded([this] { yonghueditExecute(); }));
    connect(remove, &QAction::triggered, this, guarded([this] { yonghdelExecute(); }));
    connect(saveButton, &QPushButton::clicked, this, guarded([this] { RzBitBtn4Click(); }));
    // Straight to the handler, so that without the right the double click says why nothing happens.
    connect(accountGrid, &DBGridEh::rowDoubleClicked, this, guarded([this] { yonghueditExecute(); }));
    // Shows the state for an empty editor: yonghue is false and no name has been loaded yet.
    showState();
}

// The key of the account list's current row; none before the first refresh or in an empty list.
int AccountPage::currentAccountId()
{
    // Active is false before the first refresh and Eof is true in an empty list; throwing here
    // stops the edit and delete handlers before they change anything.
    if (!m_accountList.Active() || m_accountList.Eof())
        throw DataError(QStringLiteral("用户列表中没有选中的用户"));
    // Column 0 is id, as openList selects it first.
    return int(m_accountList.Fields(0).AsInteger());
}

void AccountPage::showState() { EditorState::show(accountEditorState, yonghue, m_loadedName); }

void AccountPage::forgetLoaded()
{
    // The fields, yonghuhash and yonghupassEdited stay as they are; with yonghue false the next
    // save always sends the typed password and no id.
    yonghue = false;
    showState();
}

void AccountPage::yonghushuaExecute()
{
    m_context.requireRight("yonghushua");
    // The grid is bound to the list before it is opened, and the titles and widths below are set
    // after the open.
    accountGrid->setDataSource(&m_accountList);
    AccountStore::openList(m_accountList);
    accountGrid->setColumnTitle(1, QStringLiteral("用户名"));
    accountGrid->setColumnTitle(2, QStringLiteral("职务"));
    // Column 0 is id; width 0 keeps it out of sight, and the name and post columns start at 50 and
    // 80 pixels before fitColumnsToContents.
    const int widths[] = {0, 50, 80};
    for (int c = 0; c < 3; ++c)
        accountGrid->setColumnWidth(c, widths[c]);
    accountGrid->fitColumnsToContents();
}

void AccountPage::yonghueditExecute()
{
    m_context.requireRight("yonghuedit");
    // Nothing changes unless the row can be read: a half-set edit mode would let the next save
    // overwrite whichever account was loaded before.
    const int id = currentAccountId();
    const AccountStore::Account account = AccountStore::load(m_accountRecord, id);
    yonghue = true;
    yonghuid = id;
    // The loaded name is what the state label shows next to the edit mode.
    m_loadedName = account.values.value(QStringLiteral("yonghu")).toString();
    showState();
    // Kept so that a save can write the old hash again when the row was deleted meanwhile and has
    // to be inserted anew.
    yonghuhash = account.storedHash;
    // An untouched box then means the stored password is kept.
    yonghupassEdited = false;
    RecordEditor::fill(m_editor, AccountStore::fields(), account.values);
    passwordEdit->setPlaceholderText(keepPasswordHint);
}

void AccountPage::RzBitBtn4Click()
{
    // Updating an existing account and adding a new one are checked under two separate rights.
    m_context.requireRight(yonghue ? "RzBitBtn4/edit" : "RzBitBtn4/new");
    // Checked before anything is read or sent; the editor's state is left as it is.
    if (userNameEdit->text().isEmpty()) {
        Dialogs::showMessage(QStringLiteral("用户名不能为空，请输入用户名"));
        userNameEdit->setFocus();
        return;
    }
    AccountStore::Account account;
    account.values = RecordEditor::read(m_editor, AccountStore::fields());
    // take removes the password from values, so values keep only the text columns; an empty box
    // gives an empty string.
    const QString typed = account.values.take(QLatin1String(AccountStore::passwordColumn)).toString();
    // A new account always gets the typed password, even an empty one. In edit mode an untouched
    // box leaves password unset, so, for example, changing only the post keeps the stored hash.
    if (!yonghue || yonghupassEdited)
        account.password = typed;
    account.storedHash = yonghuhash;
    const AccountChanges::Outcome outcome = AccountChanges::save(
        m_accountRecord, account, yonghue ? std::optional<int>(yonghuid) : std::nullopt, m_context.account());
    // On a refusal the editor keeps its state and contents, so the user can change them and save
    // again.
    if (outcome.result == AccountChanges::Result::AccountAbove) {
        Dialogs::messageBox(QStringLiteral("这个用户拥有您没有的权限（%1），您不能修改它。用户没有保存。")
                                .arg(Rights::describe(outcome.lacking)),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        return;
    }
    if (outcome.result == AccountChanges::Result::NameTaken) {
        Dialogs::messageBox(QStringLiteral("用户名“%1”已经有别的用户在用，请换一个用户名。用户没有保存。")
                                .arg(userNameEdit->text()),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        userNameEdit->setFocus();
        return;
    }
    // Edit mode ends only after a successful save, so the next save adds a new account.
    yonghue = false;
    showState();
    yonghupassEdited = false;
    yonghuhash.clear();
    passwordEdit->setPlaceholderText(QString());
    // Reloads the list through the refresh action's handler, which checks the yonghushua right
    // again.
    m_refresh->trigger();
    // Only the name box is cleared; post, password and remark keep their text.
    userNameEdit->clear();
}

void AccountPage::yonghdelExecute()
{
    m_context.requireRight("yonghdel");
    // Throws before anything is deleted when the list is closed or empty.
    const int id = currentAccountId();
    const AccountChanges::Outcome outcome = AccountChanges::remove(m_statements, id, m_context.account());
    switch (outcome.result) {
    case AccountChanges::Result::Done:
    case AccountChanges::Result::NameTaken: // only a save checks the name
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
    // Reached only for Done and NameTaken; the refusals above return before the message and the
    // refresh.
    Dialogs::showMessage(QStringLiteral("用户删除成功！"));
    m_refresh->trigger();
}
