#pragma once
#include <optional>

class DBGridEh;
class FDConnection;
class FDQuery;
class QLabel;

// What the two book pages ("图书列表" and "新增图书") share: both show the one list query.
namespace BookLists {

// The books of the chosen category (-1: none chosen, every book); the list is no longer a search,
// so the count of the last search goes.
void openCategoryList(FDQuery &list, QLabel *searchCount, int category);
// Titles, widths and footers of the book list, applied after every load; a search shows the same
// fields under the same titles. `authorWidth` is the width of the author's column. A search over
// the books' contents has a further column, the snippet around the first hit.
void applyLayout(DBGridEh *grid, bool search, int authorWidth);
// A book grid lets several rows be chosen; a click on no row (below the last one) chooses none.
void allowChoosing(DBGridEh *grid);
// Deletes the books of the rows chosen in the grid with their stored files, after a question that
// names them and counts the files; true when they were deleted. No row chosen is an error.
bool removeChosen(DBGridEh *grid, FDConnection &connection);
// The book id of the shared list's current row: what column 0 of either book grid shows.
int currentBookId(FDQuery &list);

}
