/*
 * Shared helpers for the book pages' one list query and its grid: loading a category's books,
 * laying out the grid after each load, letting several rows be chosen, deleting the chosen books
 * after a question, and reading the current row's key. After each load, the caller opens the list
 * and then calls applyLayout, because titles and widths are set by column index. removeChosen
 * reads the grid's selection model, which the filter that allowChoosing installs clears when a
 * press lands on no row.
 */
#include "books/BookLists.h"
#include "books/BookStore.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDQuery.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

namespace BookLists {

void openCategoryList(FDQuery &list, QLabel *searchCount, int category)
{
    // The label counts the last search; a category list is not that search.
    searchCount->clear();
    // Any negative key means no category is chosen, and every book is loaded; 0 and above filter
    // by that key.
    BookStore::openCategoryList(list, category >= 0 ? std::optional<int>(category) : std::nullopt);
}

void applyLayout(DBGridEh *grid, bool search, int authorWidth)
{
    // The titles start at column 1, because column 0 is the key (Id). They follow listColumns'
    // order, so column 2 is the book number and column 7 is the value (jine).
    static const QStringList titles{"图书类目", "图书编号", "书名",   "收藏日期", "出版日期",
                                    "业务员",   "图书金额", "出版社", "作者",     "图书原件存放位置"};
    for (int c = 0; c < titles.size(); ++c)
        grid->setColumnTitle(c + 1, titles.at(c));
    grid->setColumnFooter(2, DBGridEh::FooterKind::StaticText, QStringLiteral("合计："));
    grid->setColumnFooter(7, DBGridEh::FooterKind::Sum);
    // Width 0 hides the key in column 0, and authorWidth goes to column 9, the author (yifang).
    const QList<int> widths{0, 50, 80, 90, 60, 60, 50, 50, 90, authorWidth};
    for (int c = 0; c < widths.size(); ++c)
        grid->setColumnWidth(c, widths.at(c));
    // A search over the books' contents adds the piece of text around the first hit.
    const int snippet = int(titles.size()) + 1;
    if (search && grid->columnCount() > snippet) {
        grid->setColumnTitle(snippet, QStringLiteral("全文片段"));
        grid->setColumnWidth(snippet, 360);
    }
    grid->fitColumnsToContents();
}

namespace {
// A press on the viewport where no row is clears the choice: the grid then shows no row as chosen,
// and a deletion must not take the row chosen before.
class ChoiceClearer : public QObject {
public:
    // Parented to the grid, so it lives as long as the grid does.
    explicit ChoiceClearer(DBGridEh *grid) : QObject(grid), m_grid(grid) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The selection model can be null before the grid has a data source.
        if (event->type() == QEvent::MouseButtonPress && watched == m_grid->viewport() &&
            m_grid->selectionModel()) {
            const auto *press = static_cast<QMouseEvent *>(event);
            if (!m_grid->indexAt(press->position().toPoint()).isValid())
                m_grid->selectionModel()->clearSelection();
        }
        // The press is not swallowed: the grid still handles it after the choice is cleared.
        return QObject::eventFilter(watched, event);
    }

private:
    DBGridEh *m_grid;
};
} // namespace

void allowChoosing(DBGridEh *grid)
{
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->viewport()->installEventFilter(new ChoiceClearer(grid));
}

bool removeChosen(DBGridEh *grid, FDConnection &connection)
{
    // With no open list or no selection model, ids stays empty and the error below reports that no
    // book is chosen.
    FDQuery *list = grid->dataSource();
    QList<int> ids;
    if (list && list->Active() && grid->selectionModel()) {
        QModelIndexList rows = grid->selectionModel()->selectedRows();
        // QModelIndex orders by row first, so the books are named top to bottom.
        std::sort(rows.begin(), rows.end());
        for (const QModelIndex &row : rows)
            ids.append(int(list->value(row.row(), 0).toLongLong()));
    }
    if (ids.isEmpty())
        throw DataError(QStringLiteral("列表中没有选中的图书"));
    // At most five books are named (the default), but the file count covers every id.
    const BookStore::DeletionSummary summary = BookStore::deletionSummary(connection, ids);
    const QString files = summary.files > 0
                              ? QStringLiteral("其 %1 个附件文件将一并删除，无法恢复。").arg(summary.files)
                              : QStringLiteral("它没有附件文件。");
    QString question;
    if (ids.size() == 1) {
        question = QStringLiteral("你确认要删除图书“%1”吗？\n").arg(summary.books.value(0)) + files;
    } else {
        QString named = summary.books.join(QStringLiteral("”、“"));
        // For example, with 7 books chosen, 5 are named and "等" marks the rest; with 3 chosen, all
        // are named.
        if (ids.size() > summary.books.size())
            named += QStringLiteral("”等");
        else
            named += QStringLiteral("”");
        question = QStringLiteral("你确认要删除选中的 %1 本图书（“%2）吗？\n").arg(ids.size()).arg(named) +
                   (summary.files > 0
                        ? QStringLiteral("它们的 %1 个附件文件将一并删除，无法恢复。").arg(summary.files)
                        : QStringLiteral("它们没有附件文件。"));
    }
    // Any answer but Yes deletes nothing.
    if (Dialogs::messageBox(question, QStringLiteral("提示"), Dialogs::Icon::Question,
                            Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
        return false;
    // An error here propagates to the page's guarded handler after the transaction is rolled back.
    BookStore::remove(connection, ids);
    return true;
}

int currentBookId(FDQuery &list)
{
    // Eof covers an empty result, where there is no current row.
    if (!list.Active() || list.Eof())
        throw DataError(QStringLiteral("列表中没有选中的图书"));
    // Column 0 is Id in both the category and the search statements.
    return int(list.Fields(0).AsInteger());
}

}
