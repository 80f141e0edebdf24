#include "tree/CategoryStore.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

#include <QSet>
#include <sqlite3.h>
#include <climits>
#include <cmath>
#include <optional>

namespace {

// A key or parent key as the table's "PID = k" comparison would see it: integers, and reals
// without a fraction; anything else (null, text) matches no key.
std::optional<qint64> asKey(const QVariant &value)
{
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return qint64(d);
    }
    return std::nullopt;
}

// The same, read from a cell of the statement's current row.
std::optional<qint64> keyAt(sqlite3_value *cell)
{
    switch (sqlite3_value_type(cell)) {
    case SQLITE_INTEGER:
        return sqlite3_value_int64(cell);
    case SQLITE_FLOAT:
        return asKey(sqlite3_value_double(cell));
    default:
        return std::nullopt;
    }
}

bool fitsInt(qint64 value) { return value >= INT_MIN && value <= INT_MAX; }

} // namespace

CategoryStore::CategoryStore(FDConnection &connection, CategoryTable names)
    : m_connection(connection), m_names(std::move(names))
{
}

Result<CategoryTree> CategoryStore::read(const QString &rootText) const
{
    std::vector<CategoryRow> rows;
    try {
        // The whole read holds the connection, so no statement of another thread runs between its steps.
        auto guard = m_connection.lock();
        FDQuery query(&m_connection);
        query.Open(QStringLiteral("Select * from %1 order by %2").arg(m_names.table, m_names.key));
        const auto column = [&query](const QString &name) {
            query.FieldByName(name); // throws for a missing column
            return query.fieldIndex(name);
        };
        const int key = column(m_names.key);
        const int pid = column(m_names.parent);
        const int caption = column(m_names.caption);
        const auto take = [&rows](const QVariant &keyValue, const QVariant &pidValue,
                                  const QVariant &captionValue) {
            const std::optional<qint64> k = asKey(keyValue);
            const std::optional<qint64> p = asKey(pidValue);
            // Keys outside the record's range, and key 0 (the root's), never become nodes.
            if (k && *k != 0 && fitsInt(*k) && p && fitsInt(*p))
                rows.push_back({int(*k), int(*p), FDField::textOf(captionValue)});
        };
        // The rows the open has already read, then the rest straight from the statement.
        for (int r = 0; r < query.fetchedCount(); ++r)
            take(query.value(r, key), query.value(r, pid), query.value(r, caption));
        // Straight from the statement, without a value object per cell: ten thousand rows are read
        // while the user waits for the tree. Each sqlite3_column_* call takes the connection's mutex,
        // which was most of the time here, so each cell is fetched once and read through the value
        // calls, which do not. That is safe because the guard above keeps every other thread off
        // the connection until the read is done.
        query.readRemainingRaw([&](sqlite3_stmt *row) {
            const std::optional<qint64> k = keyAt(sqlite3_column_value(row, key));
            const std::optional<qint64> p = keyAt(sqlite3_column_value(row, pid));
            if (!k || *k == 0 || !fitsInt(*k) || !p || !fitsInt(*p))
                return;
            sqlite3_value *const cell = sqlite3_column_value(row, caption);
            QString text = sqlite3_value_type(cell) == SQLITE_TEXT
                               ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(cell)),
                                                   sqlite3_value_bytes(cell))
                               : FDField::textOf(sqlitebind::columnValue(row, caption));
            rows.push_back({int(*k), int(*p), std::move(text)});
        });
    } catch (const DataError &e) {
        return Failure(e.message());
    }
    return CategoryTree::fromRows(rootText, std::move(rows));
}

Result<void> CategoryStore::run(const QString &sql, const QVariantList &values)
{
    try {
        m_connection.ExecSQL(sql, values);
    } catch (const DataError &e) {
        return Failure(e.message());
    }
    return {};
}

Result<int> CategoryStore::add(int parentKey, const QString &caption)
{
    m_lastStatement = QStringLiteral("Insert into %1 (%2,%3) values(?,?)")
                          .arg(m_names.table, m_names.parent, m_names.caption);
    auto guard = m_connection.lock(); // nothing may run between the insert and reading its key
    if (Result<void> inserted = run(m_lastStatement, {parentKey, caption}); !inserted)
        return Failure(inserted.error());
    return int(m_connection.lastInsertRowId());
}

Result<void> CategoryStore::rename(int key, const QString &caption)
{
    m_lastStatement =
        QStringLiteral("Update %1 set %2 = ? where %3 = ?").arg(m_names.table, m_names.caption, m_names.key);
    return run(m_lastStatement, {caption, key});
}

Result<void> CategoryStore::move(int key, int parentKey)
{
    m_lastStatement =
        QStringLiteral("Update %1 set %2 = ? where %3 = ?").arg(m_names.table, m_names.parent, m_names.key);
    return run(m_lastStatement, {parentKey, key});
}

// Every descendant before its parent, `key` itself last.
Result<void> CategoryStore::removeBelow(qint64 key, QSet<qint64> &visited)
{
    visited.insert(key);
    QList<qint64> children;
    {
        FDQuery query(&m_connection);
        query.SQL.SetText(
            QStringLiteral("select %1 from %2 where %3 = ?").arg(m_names.key, m_names.table, m_names.parent));
        query.Params = {key};
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const QVariant child = query.Fields(0).Value();
            if (child.typeId() == QMetaType::LongLong)
                children.append(child.toLongLong());
        }
    }
    for (const qint64 child : std::as_const(children)) {
        if (child == 0 || visited.contains(child))
            continue;
        if (Result<void> removed = removeBelow(child, visited); !removed)
            return removed;
    }
    return run(QStringLiteral("Delete from %1 where %2 = ?").arg(m_names.table, m_names.key), {key});
}

Result<void> CategoryStore::removeWithDescendants(int key)
{
    auto guard = m_connection.lock();
    const bool own = !m_connection.InTransaction();
    if (own)
        m_connection.StartTransaction();
    try {
        QSet<qint64> visited;
        Result<void> removed = removeBelow(key, visited);
        if (own)
            removed ? m_connection.Commit() : m_connection.Rollback();
        return removed;
    } catch (...) {
        if (own)
            m_connection.Rollback();
        throw;
    }
}
