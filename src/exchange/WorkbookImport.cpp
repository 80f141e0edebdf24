/*
 * Imports rows of a workbook's first worksheet into a table through one prepared insert.
 * importFile opens the reader chosen by the file's content, and importRows walks the rows and
 * hands each row's values to BulkInsert, which decides the filtering and what a failure keeps. The
 * reader is closed once importRows returns. The two public functions differ only in the statement
 * and in the last column they read, and each runs inside unlessCancelled.
 */
#include "exchange/WorkbookImport.h"
#include "exchange/AuthorExchange.h"
#include "exchange/BulkInsert.h"
#include "exchange/Workbook.h"
#include "platform/DataError.h"
#include "platform/JobProgress.h"

#include <optional>

namespace exchange {
namespace {

constexpr int firstDataRow = 2;

Result<ImportReport> importRows(FDConnection &connection, WorkbookReader &reader, const QString &sql,
                                int lastColumn, const ImportProgress &progress, JobProgress *job,
                                const RowFilter &filter)
{
    // Held in an optional so the insert can be built inside a try: a statement that cannot be
    // prepared becomes a Failure before any row is read.
    std::optional<BulkInsert> insert;
    try {
        insert.emplace(connection, sql);
        insert->setFilter(filter);
    } catch (const DataError &e) {
        return Failure(e.message());
    }
    for (int row = firstDataRow;; ++row) {
        try {
            // The loop's only end besides an error: the first row whose column A trims to empty.
            // Column A's value is never bound.
            if (trimBlanks(reader.cellText(row, 1)).isEmpty())
                break;
            QVariantList values;
            // Columns 2 to lastColumn, so lastColumn 2 (categories) binds one value, column B, and
            // 1 + authorColumnCount binds authorColumnCount values.
            for (int column = 2; column <= lastColumn; ++column)
                values.append(trimBlanks(reader.cellText(row, column)));
            insert->insert(values);
        } catch (const DataError &e) {
            // A failed cell read or insert ends the import at this row, reported with the word 行
            // and the row number.
            return insert->stopAt(QStringLiteral("行"), row, e.message());
        }
        if (progress)
            progress(row);
        // Cancellation is checked once per row, after the row is stored and reported.
        stopIfCancelled(job);
    }
    return insert->success();
}

Result<ImportReport> importFile(FDConnection &connection, const QString &path, const QString &sql,
                                int lastColumn, const ImportProgress &progress, JobProgress *job,
                                const RowFilter &filter = {})
{
    std::unique_ptr<WorkbookReader> reader;
    try {
        reader = openWorkbook(path, lastColumn, job);
    } catch (const DataError &e) {
        return Failure(e.message());
    }
    Result<ImportReport> result = importRows(connection, *reader, sql, lastColumn, progress, job, filter);
    reader->close();
    return result;
}

QString categoryInsertSql()
{
    return QStringLiteral("INSERT INTO hetongfenname (PID, CAPTION) VALUES (0, ?)");
}

} // namespace

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Codes up to 32 are space, tab, line breaks and the other control characters; a non-breaking
    // space (160) or an ideographic space (12288) is kept. Example: "  王五\t" gives "王五". A text
    // with nothing to trim is returned unchanged.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

Result<ImportReport> importAuthorsFromWorkbook(FDConnection &connection, const QString &path,
                                               const ImportProgress &progress, JobProgress *job,
                                               const RowFilter &filter)
{
    return unlessCancelled([&] {
        return importFile(connection, path, authorInsertSql(), 1 + authorColumnCount, progress, job, filter);
    });
}

Result<ImportReport> importCategoriesFromWorkbook(FDConnection &connection, const QString &path,
                                                  const ImportProgress &progress, JobProgress *job)
{
    return unlessCancelled(
        [&] { return importFile(connection, path, categoryInsertSql(), 2, progress, job); });
}

} // namespace exchange
