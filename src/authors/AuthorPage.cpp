/*
 * Builds the author page: an editor generated from AuthorStore::fields() above a grid listing
 * every author, with the window's refresh, edit and delete actions, the save button and the grid's
 * double-click each connected to a handler through guarded(). Refresh opens m_authorList and sets
 * up the grid's columns. Edit reads the key of the current row, loads that author through
 * m_authorRecord and fills the editor. Save writes the editor back through AuthorStore, either
 * over the loaded row or as a new one, and then refreshes. The flag wldwe and the key wldwid carry
 * that choice from edit to save, and showState mirrors them in the state label.
 */
#include "authors/AuthorPage.h"
#include "authors/AuthorStore.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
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

AuthorPage::AuthorPage(const PageContext &context, QAction *refresh, QAction *edit, QAction *remove,
                       QMenu *gridMenu, QWidget *parent)
    : QWidget(parent), m_context(context), m_authorList(&context.connection),
      m_authorRecord(&context.connection), m_statements(&context.connection), m_refresh(refresh)
{
    setObjectName(QStringLiteral("TabSheet2"));
    auto *column = new QVBoxLayout(this);

    m_editor = new QWidget(this);
    m_editor->setObjectName(QStringLiteral("authorEditor"));
    // The same two rectangles go to build() and later to grid.place(), so both calls read these
    // constants and stay in step.
    const QRect saveBox(320, 5, 90, 28);
    const QRect stateBox(420, 8, 210, 21);
    EditorGrid grid = RecordEditor::build(m_editor, AuthorStore::fields(), {saveBox, stateBox});
    // Finds the line edits that build() created, by the control names in the fields table; a name
    // that is not in the table gives nullptr.
    auto field = [this](const char *name) { return m_editor->findChild<QLineEdit *>(QLatin1String(name)); };
    nameEdit = field("RzEdit12");
    contactEdit = field("RzEdit11");
    phoneEdit = field("RzEdit9");
    addressEdit = field("RzEdit10");
    postcodeEdit = field("RzEdit14");
    introductionEdit = m_editor->findChild<QTextEdit *>(QStringLiteral("RzRichEdit2"));
    saveButton = placement::make<QPushButton>(m_editor, "RzBitBtn3");
    saveButton->setMinimumWidth(saveBox.width());
    saveButton->setText(QStringLiteral("保存"));
    saveButton->setToolTip(QStringLiteral("保存编辑区的作者：正在修改的作者被更新，新建的作者被添加（%1）")
                               .arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    grid.place(saveButton, saveBox);
    authorEditorState = EditorState::create(m_editor, "authorEditorState");
    grid.place(authorEditorState, stateBox, {}, true); // room for the loaded name
    RecordEditor::orderTabsByPlace(m_editor, AuthorStore::fields(), saveButton);
    column->addWidget(m_editor);

    authorGrid = new DBGridEh(this);
    authorGrid->setObjectName(QStringLiteral("DBGridEh2"));
    authorGrid->setContextMenu(gridMenu);
    authorGrid->setFooterRowCount(0);
    authorGrid->setMinimumHeight(120);
    // Stretch 1 gives the grid all extra height while the editor keeps its size.
    column->addWidget(authorGrid, 1);

    connect(refresh, &QAction::triggered, this, guarded([this] { wanglaisuaExecute(); }));
    connect(edit, &QAction::triggered, this, guarded([this] { wldweditExecute(); }));
    connect(remove, &QAction::triggered, this, guarded([this] { wanglaidelExecute(); }));
    connect(saveButton, &QPushButton::clicked, this, guarded([this] { RzBitBtn3Click(); }));
    connect(authorGrid, &DBGridEh::rowDoubleClicked, this, guarded([this] { wldweditExecute(); }));
    // Sets the label's starting state: not editing, no loaded name.
    showState();
}

// The key of the author list's current row; none before the first refresh or in an empty list.
int AuthorPage::currentAuthorId()
{
    // Active() is false until wanglaisuaExecute first opens the list, and Eof() is true for an
    // empty list; column 0 is id, the first column openList selects.
    if (!m_authorList.Active() || m_authorList.Eof())
        throw DataError(QStringLiteral("作者列表中没有选中的作者"));
    return int(m_authorList.Fields(0).AsInteger());
}

void AuthorPage::showState() { EditorState::show(authorEditorState, wldwe, m_loadedName); }

// Only the flag is cleared, so the texts stay in the editor and the next save adds them as a new
// row.
void AuthorPage::forgetLoaded()
{
    wldwe = false;
    showState();
}

void AuthorPage::wanglaisuaExecute()
{
    m_context.requireRight("wanglaisua");
    authorGrid->setDataSource(&m_authorList);
    AuthorStore::openList(m_authorList);
    const QStringList titles{QStringLiteral("名称"), QStringLiteral("作者"), QStringLiteral("电话"),
                             QStringLiteral("地址"), QStringLiteral("邮编")};
    // Column 0 holds the id, so the five titles start at column 1; the widths give id 0 and the
    // texts 100, 80, 50, 250 and 50.
    for (int c = 0; c < titles.size(); ++c)
        authorGrid->setColumnTitle(c + 1, titles.at(c));
    const int widths[] = {0, 100, 80, 50, 250, 50};
    for (int c = 0; c < 6; ++c)
        authorGrid->setColumnWidth(c, widths[c]);
    authorGrid->fitColumnsToContents();
}

void AuthorPage::wldweditExecute()
{
    m_context.requireRight("wldwedit");
    // Nothing changes unless the row can be read: a half-set edit mode would let the next save
    // overwrite whichever author was loaded before.
    const int id = currentAuthorId();
    // load() throws DataError if the row has gone, before any state below changes.
    const Record author = AuthorStore::load(m_authorRecord, id);
    wldwe = true;
    wldwid = id;
    // The mingchen value is the name that the state label shows.
    m_loadedName = author.value(QStringLiteral("mingchen")).toString();
    showState();
    RecordEditor::fill(m_editor, AuthorStore::fields(), author);
}

void AuthorPage::RzBitBtn3Click()
{
    // Updating a loaded author and adding a new one need different rights.
    m_context.requireRight(wldwe ? "RzBitBtn3/edit" : "RzBitBtn3/new");
    // Only the name is required; empty values in the other fields are saved as they are.
    if (nameEdit->text().isEmpty()) {
        Dialogs::showMessage(QStringLiteral("单位名称为空"));
        nameEdit->setFocus();
        return;
    }
    AuthorStore::save(m_authorRecord, RecordEditor::read(m_editor, AuthorStore::fields()),
                      wldwe ? std::optional<int>(wldwid) : std::nullopt);
    // The editor goes back to new-author mode, so a second save adds a row instead of writing over
    // this one again.
    wldwe = false;
    showState();
    // Refresh reopens the list so the grid shows the saved row; it runs wanglaisuaExecute together
    // with that handler's right check.
    m_refresh->trigger();
    nameEdit->clear();
}

void AuthorPage::wanglaidelExecute()
{
    m_context.requireRight("wanglaidel");
    // currentAuthorId() throws when no row is current, so nothing is deleted.
    AuthorStore::remove(m_statements, currentAuthorId());
    Dialogs::showMessage(QStringLiteral("单位删除成功！"));
    m_refresh->trigger();
}
