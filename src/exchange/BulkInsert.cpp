/*
 * Implements BulkInsert, which holds the connection's lock from construction to destruction,
 * begins a transaction and prepares one statement; insert() binds and steps it once per row.
 * finish() commits all rows, keep() commits only when SQLite has not already rolled the
 * transaction back, and stopAt() and success() turn those outcomes into an ImportReport. m_open
 * records whether the transaction is still ours to end, and the destructor rolls back whatever was
 * neither finished nor kept. unlessCancelled() turns a JobCancelled thrown inside an import into a
 * cancel result.
 */
#include "exchange/BulkInsert.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/JobProgress.h"

#include <sqlite3.h>

namespace exchange {

BulkInsert::BulkInsert(FDConnection &connection, const QString &sql)
    : m_connection(connection), m_lock(connection.lock())
{
    sqlite3 *db = m_connection.handle();
    m_connection.StartTransaction();
    m_open = true;
    try {
        m_stmt = sqlitebind::prepare(db, sql);
    } catch (...) {
        m_connection.Rollback();
        m_open = false;
        throw;
    }
    // Each row passed to insert() must carry exactly this many values.
    m_parameters = sqlite3_bind_parameter_count(m_stmt);
}

BulkInsert::~BulkInsert()
{
    // The statement is finalized before any rollback of the pending transaction.
    release();
    if (m_open) {
        try {
            m_connection.Rollback();
        } catch (...) {
            // Nothing more can be done for a transaction that will not roll back.
        }
    }
}

void BulkInsert::release()
{
    // Safe to call repeatedly: the pointer is cleared once the statement is finalized.
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

void BulkInsert::insert(const QVariantList &values)
{
    if (!m_stmt || !m_open)
        throw DataError(QStringLiteral("导入已经结束"));
    // For example, a statement with three placeholders given two values throws here, before
    // anything is bound.
    if (values.size() != m_parameters)
        throw DataError(
            QStringLiteral("语句有 %1 个参数，给出 %2 个值").arg(m_parameters).arg(values.size()));
    if (m_filter && !m_filter(values)) {
        ++m_skipped;
        return;
    }
    sqlite3 *db = m_connection.handle();
    // Resetting is needed before the statement can step again, and clearing drops the previous
    // row's values so none carry over.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    try {
        sqlitebind::bindAll(db, m_stmt, values);
    } catch (...) {
        // With the statement gone, later inserts throw and release() does not finalize it twice.
        m_stmt = nullptr; // bindAll finalizes the statement it fails on
        throw;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_DONE) {
        const QString message = sqlitebind::errorText(db);
        // The transaction stays open, so keep() can still commit the rows before this one.
        sqlite3_reset(m_stmt);
        throw DataError(message);
    }
    ++m_written;
}

int BulkInsert::finish()
{
    release();
    // A second finish() or keep() only returns the count again.
    if (!m_open)
        return m_written;
    try {
        m_connection.Commit();
    } catch (...) {
        // Nothing was stored; m_open stays true, so the destructor rolls back.
        m_written = 0;
        throw; // the destructor rolls back
    }
    m_open = false;
    return m_written;
}

int BulkInsert::keep()
{
    release();
    // Some errors (a full disk, an I/O error) make SQLite roll the whole transaction back itself.
    if (!m_connection.InTransaction()) {
        m_open = false;
        m_written = 0;
        return 0;
    }
    return finish();
}

ImportReport BulkInsert::stopAt(const QString &what, int number, QString problem)
{
    ImportReport report;
    try {
        report.count = keep();
    } catch (const DataError &e) {
        report.count = 0;
        // When committing the earlier rows also fails, the count drops to 0 and both reasons reach
        // the stop reason.
        problem += QStringLiteral("；提交时出错：") + e.message();
    }
    report.skipped = m_skipped;
    report.stoppedAt = number;
    report.stopReason = QStringLiteral("第%1%2导入失败：%3\n此前的%4条记录已导入，此%2及以后的内容没有导入。")
                            .arg(QString::number(number), what, problem, QString::number(report.count));
    return report;
}

Result<ImportReport> BulkInsert::success()
{
    ImportReport report;
    try {
        report.count = finish();
    } catch (const DataError &e) {
        return Failure(QStringLiteral("导入没有完成，没有记录被导入：") + e.message());
    }
    report.skipped = m_skipped;
    return report;
}

Result<ImportReport> unlessCancelled(const std::function<Result<ImportReport>()> &import)
{
    try {
        // As JobCancelled unwinds, the import's BulkInsert is destroyed and rolls its transaction
        // back.
        return import();
    } catch (const JobCancelled &) {
        return Failure::cancelled(QStringLiteral("已取消导入，这次导入的记录都没有保存。"));
    }
}

} // namespace exchange
