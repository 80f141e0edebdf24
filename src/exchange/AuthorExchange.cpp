/*
 * Moves the rows of wldw between the database and comma-separated or XML files. Export reopens the
 * query on the select statement and hands it to Query2CSV or saveDatasetXml. Each import runs
 * inside unlessCancelled, builds a BulkInsert on the connection with the insert statement and the
 * filter, and feeds it each parsed row. It ends with success() or, at the first failing row,
 * stopAt with the unit, the line or record number and the message. PresentAuthors keeps hashes of
 * the trimmed names already stored, so a filter can ask whether a row's first value names a known
 * author.
 */
#include "exchange/AuthorExchange.h"
#include "exchange/BulkInsert.h"
#include "exchange/CsvFileReader.h"
#include "exchange/DatasetXml.h"
#include "platform/DataError.h"
#include "platform/FDQuery.h"
#include "platform/JobProgress.h"

#include <QFileInfo>
#include <optional>
#include <utility>

namespace exchange {
namespace {

// Why a line's values do not fill the six columns, or an empty text when they do.
QString valueCountProblem(int count)
{
    // A line such as "a,b,c,d,e,f,g" gives seven values, and this message hints that an unquoted
    // comma inside a value split it in two.
    if (count > authorColumnCount)
        return QStringLiteral("该行有%1个值，多于作者表的%2列（含逗号的值须加双引号）")
            .arg(count)
            .arg(authorColumnCount);
    if (count < authorColumnCount)
        return QStringLiteral("该行只有%1个值，少于作者表的%2列").arg(count).arg(authorColumnCount);
    return QString();
}

} // namespace

QString authorInsertSql()
{
    return QStringLiteral("INSERT INTO wldw (%1) VALUES (?,?,?,?,?,?)").arg(QLatin1StringView(authorColumns));
}

QString authorExportSql()
{
    return QStringLiteral("select %1 from wldw ").arg(QLatin1StringView(authorColumns));
}

Result<int> exportAuthors(FDQuery &query, const QString &path, AuthorFormat format)
{
    try {
        query.Close();
        query.SQL.Clear();
        query.SQL.Add(authorExportSql());
        query.Open();
        // A DataError from opening the query or from either writer becomes a Failure. On success
        // the query is still open on the export.
        return format == AuthorFormat::Csv ? Query2CSV(query, path) : saveDatasetXml(query, path);
    } catch (const DataError &e) {
        return Failure(e.message());
    }
}

namespace {

Result<ImportReport> csvToDb(FDQuery &Query, const QString &AFile, const ImportProgress &progress,
                             JobProgress *job, const RowFilter &filter)
{
    // Held in an optional so that it is built inside the try but still used by the loop after it.
    std::optional<CsvFileReader> reader;
    try {
        reader.emplace(AFile, job);
        Query.Close();
        Query.SQL.Clear();
        Query.SQL.Add(authorInsertSql());
        if (!Query.Connection())
            throw DataError(QStringLiteral("查询没有数据库连接"));
    } catch (const DataError &e) {
        return Failure(e.message());
    }

    std::optional<BulkInsert> insert;
    try {
        // The statement is the query's SQL text, set just above, so the query and the bulk insert
        // use the same insert.
        insert.emplace(*Query.Connection(), Query.SQL.Text());
        insert->setFilter(filter);
    } catch (const DataError &e) {
        return Failure(e.message());
    }
    // The file is read a block at a time while the rows go in, so only one block is held.
    CsvRecord record;
    bool header = true; // the first record is the header
    for (;;) {
        try {
            // A read error has no complete record to point to, so the stop is placed at the
            // reader's current line.
            if (!reader->next(record))
                break;
        } catch (const DataError &e) {
            return insert->stopAt(QStringLiteral("行"), reader->line(), e.message());
        }
        // std::exchange yields true only for the first record, which is skipped whatever it holds.
        // Empty lines are skipped as well.
        if (std::exchange(header, false) || record.values.isEmpty())
            continue;
        QStringList &values = record.values;
        // "a,b,c,d,e,f," splits into seven values with an empty last one; removing it leaves six.
        // A line of six values without the trailing comma whose sixth value is empty drops to five
        // and is refused.
        if (values.last().isEmpty()) // the empty value behind the last comma
            values.removeLast();
        QString problem = valueCountProblem(int(values.size()));
        if (problem.isEmpty()) {
            QVariantList row;
            row.reserve(values.size());
            for (const QString &value : values)
                row.append(value.isNull() ? QStringLiteral("") : value);
            try {
                insert->insert(row);
            } catch (const DataError &e) {
                problem = e.message();
            }
        }
        // A wrong value count and a failed insert both stop the import at this record's line.
        if (!problem.isEmpty())
            return insert->stopAt(QStringLiteral("行"), record.line, problem);
        if (progress)
            progress(record.line);
        // Checked after each stored line, so a cancel takes effect between rows.
        stopIfCancelled(job);
    }
    return insert->success();
}

Result<ImportReport> xmlToDb(FDConnection &connection, const QString &path, const ImportProgress &progress,
                             JobProgress *job, const RowFilter &filter)
{
    std::optional<BulkInsert> insert;
    try {
        insert.emplace(connection, authorInsertSql());
        insert->setFilter(filter);
    } catch (const DataError &e) {
        return Failure(e.message());
    }
    // Rows go in as they are read. After a row that fails, the rest of the file is still read:
    // a file that turns out malformed imports nothing, as when it was read whole first.
    int failedRow = 0;
    QString problem;
    DatasetVisitor visitor;
    // Throwing here ends readDatasetXml, and the catch below drops every row of the file.
    visitor.fields = [](const QList<DatasetField> &fields) {
        if (fields.size() > authorColumnCount)
            throw DataError(QStringLiteral("文件有%1列，作者表只有%2列，没有导入任何记录")
                                .arg(fields.size())
                                .arg(authorColumnCount));
    };
    visitor.row = [&](QVariantList &&row, int number) {
        stopIfCancelled(job);
        // After a failed row the rest of the file is still parsed but nothing more is inserted, so
        // a malformed tail is still detected.
        if (failedRow)
            return;
        // A file of four columns gives rows padded with two NULLs for the last two columns.
        while (row.size() < authorColumnCount)
            row.append(QVariant());
        try {
            insert->insert(row);
        } catch (const DataError &e) {
            failedRow = number;
            problem = e.message();
            return;
        }
        if (progress)
            progress(number);
    };
    if (job) {
        // Progress is measured in bytes: the total is the file's size and bytesRead reports how
        // far the reader has come.
        job->setTotal(QFileInfo(path).size());
        visitor.bytesRead = [job](qint64 bytes) {
            job->setDone(bytes);
            stopIfCancelled(job);
        };
    }
    try {
        readDatasetXml(path, visitor);
    } catch (const DataError &e) {
        insert.reset(); // rolls back every row of the file
        return Failure(e.message());
    }
    // The failing row is reported only after the whole file has parsed cleanly.
    if (failedRow)
        return insert->stopAt(QStringLiteral("条记录"), failedRow, problem);
    return insert->success();
}

} // namespace

Result<ImportReport> SaveToDB(FDQuery &Query, const QString &AFile, const ImportProgress &progress,
                              JobProgress *job, const RowFilter &filter)
{
    return unlessCancelled([&] { return csvToDb(Query, AFile, progress, job, filter); });
}

Result<ImportReport> importAuthorsXml(FDConnection &connection, const QString &path,
                                      const ImportProgress &progress, JobProgress *job,
                                      const RowFilter &filter)
{
    return unlessCancelled([&] { return xmlToDb(connection, path, progress, job, filter); });
}

Result<ImportReport> importAuthors(FDQuery &query, const QString &path, AuthorFormat format,
                                   const ImportProgress &progress, JobProgress *job, const RowFilter &filter)
{
    if (format == AuthorFormat::Csv)
        return SaveToDB(query, path, progress, job, filter);
    // The CSV import checks the connection itself, but here it is needed before the call.
    if (!query.Connection())
        return Failure(QStringLiteral("查询没有数据库连接"));
    return importAuthorsXml(*query.Connection(), path, progress, job, filter);
}

PresentAuthors::PresentAuthors(FDConnection &connection)
{
    FDQuery names(&connection);
    // NULL names are left out, and trimming with distinct merges names that differ only in blanks
    // at their ends.
    names.SQL.Add(QStringLiteral("select distinct trim(mingchen) from wldw where mingchen is not null"));
    names.Open();
    for (; !names.Eof(); names.Next())
        m_names.insert(qHash(names.Fields(0).AsString(), seed));
}

bool PresentAuthors::has(const QVariantList &row) const
{
    // A row that is empty or has a NULL first value never counts as present. Both sides are
    // trimmed, so " abc " matches a stored "abc".
    return !row.isEmpty() && !row.first().isNull() &&
           m_names.contains(qHash(row.first().toString().trimmed(), seed));
}

} // namespace exchange
