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

    Panel2 = new GradientPanel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(33);
    auto *bar = new QHBoxLayout(Panel2);
    bar->setContentsMargins(5, 2, 5, 2);
    BitBtn1 = actionButton(Panel2, "BitBtn1", search);
    Edit1 = new QLineEdit(Panel2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(200);
    Edit1->setToolTip(
        QStringLiteral("查找标题或摘要中含有这段文字的图书：停止输入片刻即查找，回车立即查找（%1）")
            .arg(QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText)));
    quanwen = new QCheckBox(QStringLiteral("全文"), Panel2);
    quanwen->setObjectName(QStringLiteral("quanwen"));
    quanwen->setToolTip(
        QStringLiteral("同时查找附件（PDF、EPUB、MOBI、DJVU、FB2、文本文件）正文中含有这些词的图书"));
    // Part of the search: usable exactly when the search is.
    quanwen->setEnabled(search->isEnabled());
    connect(search, &QAction::changed, quanwen, [this, search] { quanwen->setEnabled(search->isEnabled()); });
    Button4 = actionButton(Panel2, "Button4", remove);
    RzBitBtn5 = actionButton(Panel2, "RzBitBtn5", add);
    // Left to right: new book, delete, then 全文, the search button and its box, which widens with
    // the window.
    bar->addWidget(RzBitBtn5);
    bar->addWidget(Button4);
    bar->addStretch(1);
    bar->addWidget(quanwen);
    bar->addWidget(BitBtn1);
    bar->addWidget(Edit1, 3);
    column->addWidget(Panel2);

    DBGridEh1 = new DBGridEh(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setContextMenu(gridMenu);
    DBGridEh1->setFooterRowCount(1);
    BookLists::allowChoosing(DBGridEh1);
    column->addWidget(DBGridEh1);

    // Enter searches at once; typing searches once the keys pause (the window decides whether the
    // page is on screen then).
    searchTimer = new QTimer(this);
    searchTimer->setObjectName(QStringLiteral("searchTimer"));
    searchTimer->setSingleShot(true);
    searchTimer->setInterval(300);
    connect(Edit1, &QLineEdit::textEdited, searchTimer, qOverload<>(&QTimer::start));
    connect(Edit1, &QLineEdit::returnPressed, search, [search] { search->trigger(); });

    connect(refresh, &QAction::triggered, this, guarded([this] { htshuaExecute(); }));
    connect(search, &QAction::triggered, this, guarded([this] { htchaExecute(); }));
    connect(search, &QAction::triggered, searchTimer, &QTimer::stop); // the search has run: none pending
    connect(remove, &QAction::triggered, this, guarded([this] { htdelExecute(); }));
}

void BookListPage::htshuaExecute()
{
    m_context.requireRight("htshua");
    DBGridEh1->setDataSource(&m_bookList);
    BookLists::openCategoryList(m_bookList, m_searchCount, m_selectedCategory());
    BookLists::applyLayout(DBGridEh1, false, 60);
}

void BookListPage::htchaExecute()
{
    m_context.requireRight("htcha");
    DBGridEh1->setDataSource(&m_bookList);
    BookStore::openSearch(m_bookList, Edit1->text(), quanwen->isChecked());
    BookLists::applyLayout(DBGridEh1, true, 60);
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
    if (!BookLists::removeChosen(DBGridEh1, m_context.connection))
        return;
    Dialogs::showMessage(QStringLiteral("图书删除成功！"));
    m_refresh->trigger();
}
