#pragma once
#include <optional>

class DBGridEh;
class FDQuery;
class QLabel;

// What the two book pages ("图书列表" and "新增图书") share: both show the one list query.
namespace BookLists {

// The books of the chosen category (-1: none chosen, every book); the list is no longer a search,
// so the count of the last search goes.
void openCategoryList(FDQuery &list, QLabel *searchCount, int category);
// Titles, widths and footers of the category list and of the search, applied after every load;
// `placeWidth` is the width of the storage place's column. A search over the books' contents
// has a further column, the snippet around the first hit.
void applyLayout(DBGridEh *grid, bool search, int placeWidth);
// The book id of the shared list's current row: what column 0 of either book grid shows.
int currentBookId(FDQuery &list);

}
