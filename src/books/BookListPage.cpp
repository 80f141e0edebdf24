#include "books/BookListPage.h"
#include "books/BookLists.h"
#include "books/BookStore.h"
#include "books/ResultCounter.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "widgets/ActionButton.h"
#include "widgets/GradientPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

BookListPage::BookListPage(const PageContext &context, QLabel *searchCount,
                           std::function<int()> selectedCategory, QAction *refresh, QAction *search,
                           QAction *remove, QAction *add, QMenu *gridMenu, QWidget *parent)
    : QWidget(parent), m_context(context), m_bookList(&context.connection), m_searchCount(searchCount),
      m_selectedCategory(std::move(selectedCategory)), m_refresh(refresh)
{
    setObjectName(QStringLiteral("TabSheet1"));
    auto *column = new QVBoxLayout(this);

    searchBar = new GradientPanel(this);
    searchBar->setObjectName(QStringLiteral("Panel2"));
    searchBar->setFixedHeight(33);
    auto *bar = new QHBoxLayout(searchBar);
    bar->setContentsMargins(5, 2, 5, 2);
    searchButton = actionButton(searchBar, "BitBtn1", search);
    searchEdit = new QLineEdit(searchBar);
    searchEdit->setObjectName(QStringLiteral("Edit1"));
    searchEdit->setMinimumWidth(200);
    searchEdit->setToolTip(
        QStringLiteral("查找标题或摘要中含有这段文字的图书：停止输入片刻即查找，回车立即查找（%1）")
            .arg(QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText)));
    contentsBox = new QCheckBox(QStringLiteral("全文"), searchBar);
    contentsBox->setObjectName(QStringLiteral("quanwen"));
    contentsBox->setToolTip(
        QStringLiteral("同时查找附件（PDF、EPUB、MOBI、DJVU、FB2、文本文件）正文中含有这些词的图书"));
    // Part of the search: usable exactly when the search is.
    contentsBox->setEnabled(search->isEnabled());
    connect(search, &QAction::changed, contentsBox,
            [this, search] { contentsBox->setEnabled(search->isEnabled()); });
    deleteButton = actionButton(searchBar, "Button4", remove);
    newBookButton = actionButton(searchBar, "RzBitBtn5", add);
    // Left to right: new book, delete, then 全文, the search button and its box, which widens with
    // the window.
    bar->addWidget(newBookButton);
    bar->addWidget(deleteButton);
    bar->addStretch(1);
    bar->addWidget(contentsBox);
    bar->addWidget(searchButton);
    bar->addWidget(searchEdit, 3);
    column->addWidget(searchBar);

    bookGrid = new DBGridEh(this);
    bookGrid->setObjectName(QStringLiteral("DBGridEh1"));
    bookGrid->setContextMenu(gridMenu);
    bookGrid->setFooterRowCount(1);
    BookLists::allowChoosing(bookGrid);
    column->addWidget(bookGrid);

    // Enter searches at once; typing searches once the keys pause (the window decides whether the
    // page is on screen then).
    searchTimer = new QTimer(this);
    searchTimer->setObjectName(QStringLiteral("searchTimer"));
    searchTimer->setSingleShot(true);
    searchTimer->setInterval(300);
    connect(searchEdit, &QLineEdit::textEdited, searchTimer, qOverload<>(&QTimer::start));
    connect(searchEdit, &QLineEdit::returnPressed, search, [search] { search->trigger(); });

    connect(refresh, &QAction::triggered, this, guarded([this] { htshuaExecute(); }));
    connect(search, &QAction::triggered, this, guarded([this] { htchaExecute(); }));
    connect(search, &QAction::triggered, searchTimer, &QTimer::stop); // the search has run: none pending
    connect(remove, &QAction::triggered, this, guarded([this] { htdelExecute(); }));
}

void BookListPage::htshuaExecute()
{
    m_context.requireRight("htshua");
    bookGrid->setDataSource(&m_bookList);
    BookLists::openCategoryList(m_bookList, m_searchCount, m_selectedCategory());
    BookLists::applyLayout(bookGrid, false, 60);
}

void BookListPage::htchaExecute()
{
    m_context.requireRight("htcha");
    bookGrid->setDataSource(&m_bookList);
    BookStore::openSearch(m_bookList, searchEdit->text(), contentsBox->isChecked());
    BookLists::applyLayout(bookGrid, true, 60);
    // The list shows its first rows at once; the count reads the whole result, so it follows in
    // slices between other events. A list loaded meanwhile is no longer this search: no count.
    QLabel *count = m_searchCount;
    new ResultCounter(
        &m_bookList, [count](int books) { count->setText(QStringLiteral("找到 %1 本图书").arg(books)); },
        [](const QString &message) { runGuarded([&] { throw DataError(message); }); }, count);
}

void BookListPage::htdelExecute()
{
    m_context.requireRight("htdel");
    if (!BookLists::removeChosen(bookGrid, m_context.connection))
        return;
    Dialogs::showMessage(QStringLiteral("图书删除成功！"));
    m_refresh->trigger();
}
