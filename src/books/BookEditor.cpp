// The book editor's commands on the main window.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/formshuju.h"
#include "books/BookStore.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QDateEdit>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace {
// The book id of the shared list's current row: what column 0 of either book grid shows.
int currentListBookId()
{
    FDQuery *list = forms::shuju->FDQuery2;
    // An inactive query, or one past its last row, has no current book. The throw stops the caller
    // before any field or id changes.
    if (!list->Active() || list->Eof())
        throw DataError(QStringLiteral("列表中没有选中的图书"));
    return int(list->Fields(0).AsInteger());
}
} // namespace

void Tmain::hetongaddExecute()
{
    requireRight("hetongadd");
    RzPageControl1->setCurrentWidget(TabSheet4);
}

void Tmain::hetongeditExecute()
{
    requireRight("hetongedit");
    const auto showState = qScopeGuard([this] { showEditorStates(); }); // whatever became of hte
    RzPageControl1->setCurrentWidget(TabSheet4);
    hte = true;
    const int id = currentListBookId();
    // Read everything first: a book that cannot be read leaves the editor as it was.
    const BookStore::Book book = BookStore::load(*forms::shuju->FDQuery1, id);
    // htid is changed only once load has returned.
    htid = id;
    TreeView1->setFocus();
    RzEdit5->setText(book.number);
    RzEdit1->setText(book.title);
    RzDateTimePicker1->setDate(book.collected);
    RzDateTimePicker2->setDate(book.published);
    RzEdit4->setText(BookStore::valueText(book.value));
    RzEdit2->setText(book.publisher);
    RzEdit3->setText(book.author);
    RzEdit6->setText(book.place);
    RzRichEdit1->setPlainText(book.summary);
    // The state label's text is the number, a space, then the title: number A12 and title 三国 give
    // "A12 三国".
    bookEditorLoaded = book.number + u' ' + book.title;
}

void Tmain::RzBitBtn2Click()
{
    requireRight(hte ? "RzBitBtn2/edit" : "RzBitBtn2/new");
    const auto showState = qScopeGuard([this] { showEditorStates(); });
    // The checks run in order: category, then title, then number. The first one that fails takes
    // the focus and nothing is saved, so with title and number both empty, the title gets the
    // focus.
    if (!TreeUtil || TreeUtil->getSelNodeIndex() < 0) {
        TreeView1->setFocus();
        return;
    }
    if (RzEdit1->text().isEmpty()) {
        RzEdit1->setFocus();
        return;
    }
    if (RzEdit5->text().isEmpty()) {
        RzEdit5->setFocus();
        return;
    }
    BookStore::Book book;
    // The tree's selected node is the category the book is saved under, for an edited book as well
    // as a new one.
    book.categoryId = TreeUtil->getSelNodeIndex();
    book.number = RzEdit5->text();
    book.title = RzEdit1->text();
    book.collected = RzDateTimePicker1->date();
    book.published = RzDateTimePicker2->date();
    book.value = BookStore::parseValue(RzEdit4->text());
    book.publisher = RzEdit2->text();
    book.author = RzEdit3->text();
    book.place = RzEdit6->text();
    book.summary = RzRichEdit1->toPlainText();

    // With hte set, the save updates htid. Otherwise it adds a book, and htid becomes the id that
    // save returns.
    const std::optional<int> existing = hte ? std::optional<int>(htid) : std::nullopt;
    htid = BookStore::save(*forms::shuju->FDQuery1, book, existing, forms::login->num1, QDate::currentDate());
    // Only a new book clears its number, so the next entry does not repeat it; the other fields
    // stay.
    if (!existing)
        RzEdit5->clear();
    // After any save, the next save adds a new book until one is loaded again.
    hte = false;
    Dialogs::showMessage(QStringLiteral("请输入附件"));
    ht2shua->trigger();
}

void Tmain::htdelExecute()
{
    requireRight("htdel");
    BookStore::remove(forms::login->FDConnection1, currentListBookId());
    Dialogs::showMessage(QStringLiteral("图书删除成功！"));
    htshua->trigger();
}

void Tmain::ht2delExecute()
{
    requireRight("ht2del");
    // Differs from htdelExecute only in the right it checks and in refreshing the editor page's
    // list instead of the main list.
    BookStore::remove(forms::login->FDConnection1, currentListBookId());
    Dialogs::showMessage(QStringLiteral("图书删除成功！"));
    ht2shua->trigger();
}
