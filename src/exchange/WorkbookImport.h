#pragma once
#include "exchange/ImportReport.h"

#include <QString>

class FDConnection;
class JobProgress;

// Import of authors and top-level categories from the first worksheet of an Excel workbook.
// Row 1 is never read; rows are read from row 2 until the first one whose column A, trimmed, is
// empty. Column A only decides whether a row is read. Every value is trimmed of leading and
// trailing blanks and bound as a parameter. One transaction: a failing row commits the rows
// before it and nothing after it is written. A file that is not a workbook, is password-protected
// or damaged fails and changes nothing. `job`, when given, follows the reading (see openWorkbook)
// and may cancel: then nothing is stored and the result is a cancel.
namespace exchange {

// Columns B to G into mingchen, fuzheren, dianhua, dizhi, youbian, beizhu of wldw.
Result<ImportReport> importAuthorsFromWorkbook(FDConnection &connection, const QString &path,
                                               const ImportProgress &progress = {},
                                               JobProgress *job = nullptr, const RowFilter &filter = {});

// Column B into CAPTION of hetongfenname with PID 0.
Result<ImportReport> importCategoriesFromWorkbook(FDConnection &connection, const QString &path,
                                                  const ImportProgress &progress = {},
                                                  JobProgress *job = nullptr);

// Leading and trailing characters with codes up to 32 removed.
QString trimBlanks(const QString &text);

} // namespace exchange
