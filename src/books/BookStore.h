#pragma once
#include "platform/RecordField.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class FDQuery;
class FDConnection;

// Statements and writes of the book catalogue; the windows only read their controls and call these.
namespace BookStore {

// The category list: every book when categoryId is empty, else the books filed directly under it.
void openCategoryList(FDQuery &query, std::optional<int> categoryId);
// Titles and summaries containing the text, in the category list's columns; the text is bound, so no
// typing breaks the statement.
// With `contents`, also the books whose indexed files (PDF, EPUB, MOBI, DJVU, FB2, .txt) hold the typed
// words, and a further column "snippet": a short piece of the first file's text around the first hit (empty
// for a book found by its title or summary alone).
void openSearch(FDQuery &query, const QString &text, bool contents = false);
// The rows of the query's open result whose book key (its column "Id") lies in (after, upTo], by a
// count over its statement as it was opened: a large result is counted in slices of keys, without
// being read into the query.
int resultCount(FDQuery &query, qint64 after, qint64 upTo);
// Where a slice of `books` books that starts after key `after` ends: the key of its last book, or
// nothing when no book comes after `after`. Slices of books, not of key values, stay small
// however far apart the keys lie.
std::optional<qint64> sliceEnd(FDConnection &connection, qint64 after, int books);

// The book's columns that the editor shows, with their place on the page "新增图书".
const QList<RecordField> &fields();

struct Book {
    int categoryId = 0; // FID: the category the book is filed under
    Record values;      // the editor's columns by name; dates as QDate, the value (jine) as double
};

// Reads one book for the editor; a stored date that cannot be read is an error naming its field.
Book load(FDQuery &query, int id);
// Saves through the live result: an update of `id` when editing, else a new row. Returns the key.
int save(FDQuery &query, const Book &book, std::optional<int> id, int userId, const QDate &today);
// Deletes the books and their attachments in one transaction.
void remove(FDConnection &connection, const QList<int> &ids);
inline void remove(FDConnection &connection, int id) { remove(connection, QList<int>{id}); }

// What a question before deleting books names: the first books as "number title", and how many
// stored files go with all of them.
struct DeletionSummary {
    QStringList books; // at most `named` of them
    int files = 0;
};
DeletionSummary deletionSummary(FDConnection &connection, const QList<int> &ids, int named = 5);

// How many books are filed directly under these categories.
int countFiledUnder(FDConnection &connection, const QList<int> &categories);

// Another book filed under this book number than `except` (0: none excepted): "number title".
std::optional<QString> numberTakenBy(FDConnection &connection, const QString &number, int except);

// The largest value a book may have, in either sign: with two decimals, a list's sum over even
// 100,000 books stays exact to the cent in a double (which holds every cent up to about 9 * 10^13).
inline constexpr double maxValue = 99999999.99;
// A DataError naming the limits for a value beyond them or with more than two decimals.
void checkValue(double value);

// The details read from a file attached to the book (author, publisher, summary) into those of its
// columns that are empty; true when a column was filled.
bool fillEmptyDetails(FDConnection &connection, int id, const QString &author, const QString &publisher,
                      const QString &summary);

// The value field's text as a number ("." as decimal separator); an error for anything else.
double parseValue(const QString &text);

}
