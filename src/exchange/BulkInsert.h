#pragma once
#include "exchange/ImportReport.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <mutex>

class FDConnection;
struct sqlite3_stmt;

namespace exchange {

// Writes many rows with one prepared statement inside one transaction. The connection stays
// locked for the whole run, so the tree loader never reads half an import through it.
// When a row fails, keep() commits the rows before it; a run that is neither kept nor finished
// is rolled back when the object goes.
class BulkInsert {
public:
    BulkInsert(FDConnection &connection, const QString &sql); // begins; throws DataError
    ~BulkInsert();
    BulkInsert(const BulkInsert &) = delete;
    BulkInsert &operator=(const BulkInsert &) = delete;

    // Rows the filter refuses are not written but counted as skipped.
    void setFilter(RowFilter filter) { m_filter = std::move(filter); }
    void insert(const QVariantList &values); // throws DataError with SQLite's message
    int finish();                            // commits; returns the rows written
    int keep();                              // after a failure: commits what came before it

    // After row or line `number` failed: keeps the rows before it and says so.
    ImportReport stopAt(const QString &what, int number, QString problem);
    // At the end: commits everything, or fails having stored nothing.
    Result<ImportReport> success();

    int written() const { return m_written; }

private:
    void release();

    FDConnection &m_connection;
    std::unique_lock<std::recursive_mutex> m_lock;
    sqlite3_stmt *m_stmt = nullptr;
    int m_parameters = 0;
    int m_written = 0;
    int m_skipped = 0;
    RowFilter m_filter;
    bool m_open = false; // the transaction is ours and still pending
};

// Runs an import. When it is cancelled (it throws JobCancelled), what it wrote was rolled back as it
// unwound, and the result is a cancel that says nothing of it was stored.
Result<ImportReport> unlessCancelled(const std::function<Result<ImportReport>()> &import);

} // namespace exchange
