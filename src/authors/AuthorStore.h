#pragma once
#include "platform/RecordField.h"

#include <optional>

class FDCommand;
class FDQuery;

// Statements and writes of the author register (table wldw); the page only reads its controls and
// calls these. Keys always go into statements as decimal integers.
namespace AuthorStore {

// The author's columns, in the table's order, with their place in the editor.
const QList<RecordField> &fields();

// The list behind the page's grid: id, mingchen, fuzheren, dianhua, dizhi, youbian by key.
void openList(FDQuery &query);
// Reads one author's columns for the editor; DataError when it no longer exists. NULL reads as "".
Record load(FDQuery &query, int id);
// Writes through the live result: the row `id` when editing (a row deleted meanwhile is written as a
// new one), else a new row. Texts go in exactly as given. Returns the row's key.
int save(FDQuery &query, const Record &author, std::optional<int> id);
void remove(FDCommand &command, int id);

}
