/*
 * Builds the 新增图书 page: a field editor generated from BookStore's field list, the save and
 * attachment controls at fixed design boxes, and a book grid below. The window's hte and htid are
 * held by reference as m_loaded and m_currentBook, so loading, saving and starting a new book
 * change what the attachment strip sees. loadListBook fills the editor from the list's current row
 * and records the book and its category. RzBitBtn2Click then updates that book, or adds one under
 * the tree's category when nothing is loaded. loadListBook, startNew and, once past its right
 * check, RzBitBtn2Click refresh the state label through scope guards however they end.
 */
#include "books/BookEditorPage.h"
#include "books/BookLists.h"
#include "books/BookStore.h"
#include "books/NumericKeyFilter.h"
#include "ebooks/DetailsFill.h"
#include "ebooks/EbookInspect.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/Guard.h"
#include "widgets/EditorPlacement.h"
#include "widgets/EditorState.h"
#include "widgets/RecordEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextEdit>
#include <QVBoxLayout>

using placement::make;

BookEditorPage::BookEditorPage(const PageContext &context, bool &loaded, int &currentBook,
                               QLabel *searchCount, std::function<int()> selectedCategory, QWidget *tree,
                               QAction *refresh, QAction *remove, QAction *attach, QMenu *gridMenu,
                               QWidget *parent)
    : QWidget(parent), m_context(context), m_ownBookList(&context.connection),
      m_bookRecord(&context.connection), m_loaded(loaded), m_currentBook(currentBook),
      m_searchCount(searchCount), m_selectedCategory(std::move(selectedCategory)), m_tree(tree),
      m_refresh(refresh), m_attach(attach)
{
    setObjectName(QStringLiteral("TabSheet4"));
    auto *column = new QVBoxLayout(this);
    // Must run before the connections below, which use saveButton, and before showState, which
    // uses bookEditorState.
    createEditor();
    column->addWidget(m_editor);

    // The list below takes what height the editor leaves; a few rows at least.
    bookGrid = new DBGridEh(this);
    bookGrid->setObjectName(QStringLiteral("DBGridEh4"));
    bookGrid->setContextMenu(gridMenu);
    bookGrid->setFooterRowCount(1);
    bookGrid->setMinimumHeight(120);
    BookLists::allowChoosing(bookGrid);
    column->addWidget(bookGrid, 1);

    connect(refresh, &QAction::triggered, this, guarded([this] { ht2shuaExecute(); }));
    connect(remove, &QAction::triggered, this, guarded([this] { ht2delExecute(); }));
    connect(saveButton, &QPushButton::clicked, this, guarded([this] { RzBitBtn2Click(); }));
    // Shows the state from the window's hte as it stands when the page is built.
    showState();
}

// The fields where the book editor has always had them, then the save button and the attachment
// options in the corner on the right, each at its design box.
void BookEditorPage::createEditor()
{
    m_editor = new QWidget(this);
    m_editor->setObjectName(QStringLiteral("bookEditor"));
    const QRect stateBox(669, 38, 195, 21);
    const QRect saveBox(669, 67, 90, 28);
    const QRect attachBox(669, 133, 90, 28);
    const QRect picturesOnlyPlace(784, 138, 80, 21);
    const QRect widthBox(803, 70, 54, 21);
    const QRect heightBox(803, 97, 54, 21);
    EditorGrid grid =
        RecordEditor::build(m_editor, BookStore::fields(),
                            {stateBox, saveBox, attachBox, picturesOnlyPlace, widthBox, heightBox});
    // The names looked up must match the object names build gives the fields; findChild returns
    // null when none matches.
    auto line = [this](const char *name) { return m_editor->findChild<QLineEdit *>(QLatin1String(name)); };
    auto date = [this](const char *name) { return m_editor->findChild<QDateEdit *>(QLatin1String(name)); };
    numberEdit = line("RzEdit5");
    titleEdit = line("RzEdit1");
    publisherEdit = line("RzEdit2");
    placeEdit = line("RzEdit6");
    summaryEdit = m_editor->findChild<QTextEdit *>(QStringLiteral("RzRichEdit1"));
    collectedDate = date("RzDateTimePicker1");
    releaseDate = date("RzDateTimePicker2");
    valueEdit = line("RzEdit4");
    valueEdit->setText(QStringLiteral("0"));
    authorEdit = line("RzEdit3");

    saveButton = make<QPushButton>(m_editor, "RzBitBtn2");
    saveButton->setText(QStringLiteral("保存"));
    saveButton->setToolTip(QStringLiteral("保存编辑区的图书：正在修改的图书被更新，新建的图书被添加（%1）")
                               .arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    grid.place(saveButton, saveBox);
    // Above the save button, in the free corner right of the dates.
    bookEditorState = EditorState::create(m_editor, "bookEditorState");
    grid.place(bookEditorState, stateBox);
    attachButton = make<QPushButton>(m_editor, "RzBitBtn1");
    attachButton->setText(m_attach->text());
    attachButton->setToolTip(m_attach->toolTip());
    grid.place(attachButton, attachBox);
    connect(attachButton, &QPushButton::clicked, m_attach, [this] { m_attach->trigger(); });
    connect(m_attach, &QAction::changed, attachButton,
            [this] { attachButton->setEnabled(m_attach->isEnabled()); });
    picturesOnlyBox = make<QCheckBox>(m_editor, "RzCheckBox1");
    picturesOnlyBox->setText(QStringLiteral("仅图片"));
    grid.place(picturesOnlyBox, picturesOnlyPlace);
    pictureWidthEdit = make<QLineEdit>(m_editor, "RzEdit7");
    pictureWidthEdit->setText(QStringLiteral("1000"));
    pictureHeightEdit = make<QLineEdit>(m_editor, "RzEdit8");
    pictureHeightEdit->setText(QStringLiteral("800"));
    // Both buttons keep at least the design width of 90; the picture-size fields stay at 54.
    for (QPushButton *button : {saveButton, attachButton})
        button->setMinimumWidth(saveBox.width());
    for (QLineEdit *edit : {pictureWidthEdit, pictureHeightEdit})
        edit->setFixedWidth(widthBox.width()); // four digits
    grid.place(pictureWidthEdit, widthBox, QStringLiteral("宽："));
    grid.place(pictureHeightEdit, heightBox, QStringLiteral("高："));

    // Numeric keystrokes only, with the beep for anything else.
    valueEdit->installEventFilter(new NumericKeyFilter(QStringLiteral("-.0123456789"), valueEdit));
    // Within what the column and the lists' sums hold exactly, with at most two decimals; a save
    // checks again what was put in otherwise.
    auto *bounds = new QDoubleValidator(-BookStore::maxValue, BookStore::maxValue, 2, valueEdit);
    // Standard notation rejects exponents such as 1e5, so only plain decimals like 12.50 are
    // acceptable.
    bounds->setNotation(QDoubleValidator::StandardNotation);
    // The C locale makes the point the decimal separator whatever the system language. With group
    // separators rejected, "1,000" is not read as a thousand.
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::RejectGroupSeparator);
    bounds->setLocale(plain);
    valueEdit->setValidator(bounds);
    pictureWidthEdit->installEventFilter(
        new NumericKeyFilter(QStringLiteral(".0123456789"), pictureWidthEdit));
    pictureHeightEdit->installEventFilter(
        new NumericKeyFilter(QStringLiteral(".0123456789"), pictureHeightEdit));
    for (QLineEdit *edit : {valueEdit, pictureWidthEdit, pictureHeightEdit})
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);
}

AttachmentChoices BookEditorPage::attachmentChoices() const
{
    // Each choice is read through a callback when the strip asks for it, so the strip gets the
    // current width, height and checkbox, not the values they had when the choices were made.
    return {[this] { return pictureWidthEdit->text(); }, [this] { return pictureHeightEdit->text(); },
            [this] { return picturesOnlyBox->isChecked(); }};
}

void BookEditorPage::showState() { EditorState::show(bookEditorState, m_loaded, m_loadedText); }

void BookEditorPage::forgetLoaded()
{
    // Only the flag changes; the fields keep what they show.
    m_loaded = false;
    showState();
}

void BookEditorPage::startNew()
{
    const auto state = qScopeGuard([this] { showState(); });
    if (!m_loaded)
        return; // a new book already: what was typed for it stays
    m_loaded = false;
    // The record holds today for each date field and 0 for jine; every other field of
    // BookStore::fields() is absent from it.
    Record empty;
    for (const RecordField &field : BookStore::fields())
        if (field.kind == RecordField::Kind::Date)
            empty.insert(QLatin1String(field.column), QDate::currentDate());
    empty.insert(QStringLiteral("jine"), 0.0);
    RecordEditor::fill(m_editor, BookStore::fields(), empty);
    numberEdit->setFocus();
}

void BookEditorPage::takeDetailsFrom(int book, const QStringList &files)
{
    FDConnection &connection = m_context.connection;
    // Decides when the details arrive, not when they are asked for. While the editor holds that
    // same book for editing, its fields are filled, so the next save carries the details instead
    // of writing the editor's empty fields over stored ones. Otherwise the stored book is filled
    // directly.
    ebooks::readDetails(this, files, [this, book, &connection](const ebooks::Metadata &details) {
        runGuarded([&] {
            if (m_loaded && m_loadedBook == book)
                ebooks::fillEmptyDetails(m_editor, details);
            else
                BookStore::fillEmptyDetails(connection, book, details.author, details.publisher,
                                            details.summary);
        });
    });
}

void BookEditorPage::ht2shuaExecute()
{
    m_context.requireRight("ht2shua");
    // The grid is pointed at m_bookList on each refresh, so after shareBookList the next refresh
    // switches it to the list page's query.
    bookGrid->setDataSource(m_bookList);
    BookLists::openCategoryList(*m_bookList, m_searchCount, m_selectedCategory());
    BookLists::applyLayout(bookGrid, false, 70);
}

void BookEditorPage::loadListBook()
{
    const auto state = qScopeGuard([this] { showState(); }); // whatever became of hte
    m_loaded = true;
    const int id = BookLists::currentBookId(*m_bookList);
    // Read everything first: a book that cannot be read leaves the editor as it was.
    const BookStore::Book book = BookStore::load(m_bookRecord, id);
    // The ids are recorded only after load has returned, so a failed load keeps the previous
    // m_currentBook and m_loadedBook.
    m_currentBook = id;
    m_loadedBook = id;
    // Kept so that a save of this book keeps its category, even if the tree's selection changes
    // meanwhile.
    m_loadedCategory = book.categoryId;
    m_tree->setFocus();
    RecordEditor::fill(m_editor, BookStore::fields(), book.values);
    // The label shows hetongID, a space, then biaoti: A12 and 三国 give "A12 三国".
    m_loadedText = book.values.value(QStringLiteral("hetongID")).toString() + u' ' +
                   book.values.value(QStringLiteral("biaoti")).toString();
}

void BookEditorPage::RzBitBtn2Click()
{
    m_context.requireRight(m_loaded ? "RzBitBtn2/edit" : "RzBitBtn2/new");
    const auto state = qScopeGuard([this] { showState(); });
    // An edit keeps the book's category; a new book goes to the one chosen in the tree.
    const int category = m_loaded ? m_loadedCategory : m_selectedCategory();
    // A negative category stops the save and moves the focus to the tree. Title is checked before
    // number, so with both empty the title gets the focus.
    if (category < 0) {
        m_tree->setFocus();
        return;
    }
    if (titleEdit->text().isEmpty()) {
        titleEdit->setFocus();
        return;
    }
    if (numberEdit->text().isEmpty()) {
        numberEdit->setFocus();
        return;
    }
    BookStore::Book book;
    book.categoryId = category;
    book.values = RecordEditor::read(m_editor, BookStore::fields());
    BookStore::checkValue(book.values.value(QStringLiteral("jine")).toDouble());

    const std::optional<int> existing = m_loaded ? std::optional<int>(m_loadedBook) : std::nullopt;
    // A number that is already used only warns. Yes saves anyway; any other answer returns with
    // the number selected for correction.
    if (const std::optional<QString> holder =
            BookStore::numberTakenBy(m_context.connection, numberEdit->text(), existing.value_or(0))) {
        const QString warning =
            QStringLiteral("图书编号“%1”已被图书“%2”使用。\n仍然保存吗？选“否”可回去修改编号。")
                .arg(numberEdit->text(), *holder);
        if (Dialogs::messageBox(warning, QStringLiteral("提示"), Dialogs::Icon::Warning,
                                Dialogs::Yes | Dialogs::No) != Dialogs::Yes) {
            numberEdit->setFocus();
            numberEdit->selectAll();
            return;
        }
    }
    // m_currentBook, the window's htid, takes the id that save returns, so the attachments added
    // next go to this book.
    m_currentBook = BookStore::save(m_bookRecord, book, existing, m_context.account(), QDate::currentDate());
    // Only a new book clears its number; the other fields stay as typed.
    if (!existing)
        numberEdit->clear();
    // After any save, the editor counts as holding a new book, although its fields still show the
    // saved one.
    m_loaded = false;
    Dialogs::showMessage(QStringLiteral("请输入附件"));
    // Refreshing through the action runs ht2shuaExecute, with its own right check.
    m_refresh->trigger();
}

void BookEditorPage::ht2delExecute()
{
    m_context.requireRight("ht2del");
    // When removeChosen returns false, there is neither a message nor a refresh.
    if (!BookLists::removeChosen(bookGrid, m_context.connection))
        return;
    Dialogs::showMessage(QStringLiteral("图书删除成功！"));
    m_refresh->trigger();
}
