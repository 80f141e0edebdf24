// The book lists of both book grids and the search.
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/formshuju.h"
#include "books/BookStore.h"
#include "books/ResultCounter.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Guard.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

void Tmain::htshuaxin()
{
    searchCount->clear(); // the list is no longer a search
    const int selected = TreeUtil ? TreeUtil->getSelNodeIndex() : -1;
    BookStore::openCategoryList(*forms::shuju->FDQuery2,
                                selected >= 0 ? std::optional<int>(selected) : std::nullopt);
}

// Titles, widths and footers of the category list and of the search, applied after every load.
void Tmain::applyBookListLayout(DBGridEh *grid, bool search)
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
    const QList<int> widths =
        search ? QList<int>{0, 50, 80, 90, 60, 60, 50, 50, 40, 90, 90}
               : QList<int>{0, 50, 80, 90, 60, 60, 50, 50, 90, grid == DBGridEh4 ? 70 : 60};
    for (int c = 0; c < widths.size(); ++c)
        grid->setColumnWidth(c, widths.at(c));
}

void Tmain::htshuaExecute()
{
    requireRight("htshua");
    DBGridEh1->setDataSource(forms::shuju->FDQuery2);
    htshuaxin();
    applyBookListLayout(DBGridEh1, false);
}

void Tmain::ht2shuaExecute()
{
    requireRight("ht2shua");
    DBGridEh4->setDataSource(forms::shuju->FDQuery2);
    htshuaxin();
    applyBookListLayout(DBGridEh4, false);
}

void Tmain::htchaExecute()
{
    requireRight("htcha");
    DBGridEh1->setDataSource(forms::shuju->FDQuery2);
    BookStore::openSearch(*forms::shuju->FDQuery2, Edit1->text());
    applyBookListLayout(DBGridEh1, true);
    // The list shows its first rows at once; the count reads the whole result, so it follows in
    // slices between other events. A list loaded meanwhile is no longer this search: no count.
    new ResultCounter(
        forms::shuju->FDQuery2,
        [this](int count) { searchCount->setText(QStringLiteral("找到 %1 本图书").arg(count)); },
        [](const QString &message) { runGuarded([&] { throw DataError(message); }); }, searchCount);
}

void Tmain::searchAsTyped()
{
    // Only while the list is on screen: the other pages show their own lists over the same query.
    if (RzPageControl1->currentWidget() == TabSheet1)
        htcha->trigger();
}
