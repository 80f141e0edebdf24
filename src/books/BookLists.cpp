#include "books/BookLists.h"
#include "books/BookStore.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"

#include <QLabel>

namespace BookLists {

void openCategoryList(FDQuery &list, QLabel *searchCount, int category)
{
    searchCount->clear();
    BookStore::openCategoryList(list, category >= 0 ? std::optional<int>(category) : std::nullopt);
}

void applyLayout(DBGridEh *grid, bool search, int placeWidth)
{
    static const QStringList listTitles{"图书类目", "图书编号", "书名",   "收藏日期", "出版日期",
                                        "业务员",   "图书金额", "出版社", "作者",     "图书原件存放位置"};
    static const QStringList searchTitles{"图书类目",        "图书编号", "标题", "图书日期", "图书截止",
                                          "业务员",          "图书金额", "类型", "甲方名称", "乙方名称",
                                          "图书原件存放位置"};
    const QStringList &titles = search ? searchTitles : listTitles;
    for (int c = 0; c < titles.size(); ++c)
        grid->setColumnTitle(c + 1, titles.at(c));
    grid->setColumnFooter(2, DBGridEh::FooterKind::StaticText, QStringLiteral("合计："));
    grid->setColumnFooter(7, DBGridEh::FooterKind::Sum);
    const QList<int> widths = search ? QList<int>{0, 50, 80, 90, 60, 60, 50, 50, 40, 90, 90}
                                     : QList<int>{0, 50, 80, 90, 60, 60, 50, 50, 90, placeWidth};
    for (int c = 0; c < widths.size(); ++c)
        grid->setColumnWidth(c, widths.at(c));
    // A search over the books' contents adds the piece of text around the first hit.
    const int snippet = int(searchTitles.size()) + 1;
    if (search && grid->columnCount() > snippet) {
        grid->setColumnTitle(snippet, QStringLiteral("全文片段"));
        grid->setColumnWidth(snippet, 360);
    }
    grid->fitColumnsToContents();
}

int currentBookId(FDQuery &list)
{
    if (!list.Active() || list.Eof())
        throw DataError(QStringLiteral("列表中没有选中的图书"));
    return int(list.Fields(0).AsInteger());
}

}
