/*
 * Steps an SQLite result lazily into cached rows, gives field access to the current row, and
 * writes edits of a single-table result back to its table. Open prepares SQL's text, binds Params
 * and steps the first row. fetchMore then adds rows to m_rows, which the cursor and views read by
 * index. Every step and finalize runs under the connection's lock. Edit and Append fill m_buffer
 * and mark each set column in m_modified, and Post writes only the marked columns, matched by the
 * table's key. An FDField holds just the query and a column, so it reads whatever row is current,
 * or the buffer, at the moment of each call.
 */
#include "platform/FDQuery.h"
#include "platform/DataError.h"
#include "platform/NumberText.h"
#include "platform/FDConnection.h"
#include "platform/PinyinCollation.h"
#include "platform/StatementText.h"

#include <QFile>
#include <QRegularExpression>
#include <sqlite3.h>

using StatementText::quoteIdentifier;

// ---- FDField ----

QString FDField::FieldName() const { return m_query->fieldName(m_column); }
QVariant FDField::Value() const { return m_query->fieldValue(m_column); }

// Each type goes its own way: a double goes through plainNumber rather than QVariant's own text,
// and a blob's bytes are decoded as UTF-8.
QString FDField::textOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) // the common case first: no conversion
        return *static_cast<const QString *>(value.constData());
    if (value.isNull())
        return QString();
    if (value.typeId() == QMetaType::Double)
        return plainNumber(value.toDouble());
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// A double is truncated toward zero by the cast and never rejected (2.9 gives 2, -2.9 gives -2).
// Any other type goes through toLongLong, so text such as "12a" throws.
qint64 FDField::AsInteger() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    bool ok = false;
    const qint64 n = v.typeId() == QMetaType::Double ? qint64(v.toDouble()) : v.toLongLong(&ok);
    if (v.typeId() != QMetaType::Double && !ok)
        throw DataError(QStringLiteral("'%1' 不是有效的整数（字段 %2）").arg(v.toString(), FieldName()));
    return n;
}

double FDField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw DataError(QStringLiteral("'%1' 不是有效的数值（字段 %2）").arg(v.toString(), FieldName()));
    return d;
}

QByteArray FDField::AsBytes() const
{
    const QVariant v = Value();
    return v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
}

void FDField::SetValue(const QVariant &value) { m_query->setFieldValue(m_column, value); }

// The file's whole content becomes the field's value through SetValue, so the query must be in
// edit or insert state.
void FDField::LoadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法读取文件 %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // A null array is swapped for an empty one, so an empty file binds as an empty value rather
    // than a null array.
    if (bytes.isNull())
        bytes = QByteArray("");
    SetValue(bytes);
}

// ---- FDQuery ----

FDQuery::FDQuery(FDConnection *connection, QObject *parent) : QObject(parent) { SetConnection(connection); }

// The lock is taken because finalize touches the handle another thread may be using. Unregistering
// stops the connection from calling connectionClosing on a destroyed query.
FDQuery::~FDQuery()
{
    if (m_connection) {
        auto guard = m_connection->lock();
        finalize();
        m_connection->unregisterQuery(this);
    }
}

// Close finalizes a statement prepared on the old connection before the pointer changes.
// Registering lets the new connection finalize this statement when it closes.
void FDQuery::SetConnection(FDConnection *connection)
{
    if (m_connection == connection)
        return;
    Close();
    if (m_connection)
        m_connection->unregisterQuery(this);
    m_connection = connection;
    if (m_connection)
        m_connection->registerQuery(this);
}

void FDQuery::requireConnection() const
{
    if (!m_connection)
        throw DataError(QStringLiteral("查询没有数据库连接"));
}

// Callers hold the connection's lock. Setting m_stmt to null is what makes allFetched() true and
// stops fetchMore and ensureRow.
void FDQuery::finalize()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

// State and cached rows are kept, so a view still shows what was read, but no further rows can be
// fetched.
void FDQuery::connectionClosing() { finalize(); }

void FDQuery::Open(const QString &sql)
{
    SQL.SetText(sql);
    Open();
}

void FDQuery::Open()
{
    Close();
    requireConnection();
    auto guard = m_connection->lock();
    sqlite3 *db = m_connection->handle();
    const QString text = SQL.Text();
    sqlite3_stmt *stmt = sqlitebind::prepare(db, text);
    const int columns = sqlite3_column_count(stmt);
    // A statement with no result columns (an UPDATE, say) is rejected. It is finalized first
    // because no member holds it yet.
    if (columns == 0) {
        sqlite3_finalize(stmt);
        throw DataError(QStringLiteral("语句没有返回结果集"));
    }
    QStringList names;
    for (int c = 0; c < columns; ++c)
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
    QString executed = text;
    // The order survives only if the field-name list equals the one it was chosen on. For example,
    // an order on column 2 of [Id, Name, Qty] holds after a reopen with the same names, but a
    // reopen returning [Id, Name] resets it to -1.
    if (m_orderColumn >= 0 && (names != m_orderFields || m_orderColumn >= columns))
        m_orderColumn = -1; // another list: its own order
    // The first prepare served only to learn the column names. It is dropped, and the wrapped text
    // is prepared after the collation it relies on has been registered on the handle.
    if (m_orderColumn >= 0) {
        sqlite3_finalize(stmt);
        PinyinCollation::ensure(db);
        executed =
            StatementText::orderedBy(db, text, names, m_orderColumn, m_orderDirection == Qt::DescendingOrder);
        stmt = sqlitebind::prepare(db, executed);
    }
    // Params bind to the statement finally prepared, so the wrapper must keep the inner
    // statement's placeholders.
    sqlitebind::bindAll(db, stmt, Params);
    m_stmt = stmt;
    m_openedSql = text;
    m_executedSql = executed;
    m_fieldNames = names;
    for (int c = 0; c < columns; ++c) {
        const char *type = sqlite3_column_decltype(stmt, c);
        // SQLite gives no declared type for an expression column; it is stored as empty text.
        m_fieldTypes.append(type ? QString::fromUtf8(type) : QString());
    }
    // The state is set before the first step so the Close in the catch sees an active query and
    // finalizes the statement.
    m_state = State::Browse;
    try {
        ensureRow(0); // surfaces errors of the first step at open, as the layer promises
    } catch (...) {
        Close();
        throw;
    }
    // The cursor starts on row 0 even for an empty result; Eof() is then true because ensureRow(0)
    // fails.
    m_current = 0;
    Q_EMIT opened();
}

int FDQuery::postRow(const QString &sql, bool append, const std::function<void()> &fill)
{
    // clearStatement drops earlier lines and Params, so `sql` runs alone and without bound values.
    clearStatement();
    SQL.Add(sql);
    Open();
    if (append)
        Append();
    else
        Edit(); // on an empty result this starts a new row
    try {
        fill();
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
    // Throws when the result has no "Id" field. After an insert the cursor is on the new row, so
    // this reads its key.
    return int(FieldByName(QStringLiteral("Id")).AsInteger());
}

void FDQuery::setOrder(int column, Qt::SortOrder order)
{
    // The column is checked against the open result. With no result open FieldCount() is 0, so
    // every column becomes -1.
    m_orderColumn = column >= 0 && column < FieldCount() ? column : -1;
    m_orderDirection = order;
    m_orderFields = m_orderColumn >= 0 ? m_fieldNames : QStringList();
}

void FDQuery::clearStatement()
{
    Close();
    SQL.Clear();
    Params.clear();
}

void FDQuery::Close()
{
    // Closing an inactive query does nothing and emits no closed().
    if (m_state == State::Inactive)
        return;
    if (m_connection) {
        auto guard = m_connection->lock();
        finalize();
    }
    m_state = State::Inactive;
    m_executedSql.clear();
    m_rows.clear();
    m_fieldNames.clear();
    m_fieldTypes.clear();
    m_buffer.clear();
    m_modified.clear();
    m_current = -1;
    Q_EMIT closed();
}

void FDQuery::ExecSQL()
{
    Close();
    requireConnection();
    // Any open result is closed first; the statement runs through the connection with Params bound
    // in order.
    m_connection->ExecSQL(SQL.Text(), Params);
}

int FDQuery::fetchMore(int count)
{
    if (!m_stmt || count <= 0)
        return 0;
    auto guard = m_connection->lock();
    const int first = int(m_rows.size());
    const int columns = int(m_fieldNames.size());
    // The loop also ends when the statement finishes, because finalize sets m_stmt to null.
    for (int i = 0; i < count && m_stmt; ++i) {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row.append(sqlitebind::columnValue(m_stmt, c));
            m_rows.push_back(std::move(row));
        } else {
            // The message is read before finalize so it describes the failed step. Rows added
            // earlier in this call stay in m_rows, but rowsFetched is not emitted when this
            // throws.
            sqlite3 *db = sqlite3_db_handle(m_stmt);
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            finalize();
            if (rc != SQLITE_DONE)
                throw DataError(message);
        }
    }
    const int added = int(m_rows.size()) - first;
    // The range is inclusive: with 64 rows cached and 10 added, the signal carries (64, 73).
    if (added > 0)
        Q_EMIT rowsFetched(first, first + added - 1);
    return added;
}

int FDQuery::readRemaining(const std::function<void(const QVariantList &row)> &visit)
{
    // The list is sized once and overwritten on every row, so `visit` must copy anything it keeps.
    QVariantList row(FieldCount());
    return readRemainingRaw([&](sqlite3_stmt *stmt) {
        for (int c = 0; c < int(row.size()); ++c)
            row[c] = sqlitebind::columnValue(stmt, c);
        visit(row);
    });
}

int FDQuery::readRemainingRaw(const std::function<void(sqlite3_stmt *row)> &visit)
{
    if (!m_stmt)
        return 0;
    auto guard = m_connection->lock();
    int visited = 0;
    try {
        while (m_stmt) {
            const int rc = sqlite3_step(m_stmt);
            if (rc != SQLITE_ROW) {
                const QString message = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
                finalize();
                if (rc != SQLITE_DONE)
                    throw DataError(message);
                break;
            }
            // Visited rows are never added to m_rows.
            visit(m_stmt);
            ++visited;
        }
    } catch (...) {
        finalize(); // rows visited are gone, so fetching on from here would skip them
        throw;
    }
    return visited;
}

bool FDQuery::ensureRow(int row)
{
    if (row < 0)
        return false;
    while (int(m_rows.size()) <= row && m_stmt)
        fetchMore(std::max(64, row + 1 - int(m_rows.size())));
    return row < int(m_rows.size());
}

// MoveTo parks the cursor one past the last row when asked for a missing row, which is the
// position where this is true.
bool FDQuery::Eof() { return !Active() || !ensureRow(m_current); }

bool FDQuery::IsEmpty() { return !Active() || !ensureRow(0); }

void FDQuery::First() { MoveTo(0); }

void FDQuery::Next()
{
    if (!Active())
        return;
    // The cursor advances only from an existing row, so Next() at Eof leaves it where it is.
    if (ensureRow(m_current))
        MoveTo(m_current + 1);
}

bool FDQuery::MoveTo(int row)
{
    if (!Active())
        return false;
    // A pending edit is dropped, not posted.
    if (m_state != State::Browse)
        Cancel();
    const bool exists = ensureRow(row);
    // A missing or negative row puts the cursor one past the last fetched row, with no
    // currentChanged signal.
    const int target = exists ? row : int(m_rows.size());
    if (target != m_current) {
        m_current = target;
        if (exists)
            Q_EMIT currentChanged(m_current);
    }
    return exists;
}

int FDQuery::RecordCount()
{
    // After readRemaining the statement is done, so this counts only the rows cached before it.
    while (m_stmt)
        fetchMore(4096);
    return int(m_rows.size());
}

// Names are compared without case, and with duplicate names the first one wins.
int FDQuery::fieldIndex(const QString &name) const
{
    for (int c = 0; c < m_fieldNames.size(); ++c)
        if (m_fieldNames.at(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

FDField FDQuery::FieldByName(const QString &name)
{
    const int column = fieldIndex(name);
    if (column < 0)
        throw DataError(QStringLiteral("字段 '%1' 不存在").arg(name));
    return FDField(this, column);
}

FDField FDQuery::Fields(int column)
{
    checkField(column);
    return FDField(this, column);
}

void FDQuery::checkField(int column) const
{
    if (!Active())
        throw DataError(QStringLiteral("数据集没有打开"));
    if (column < 0 || column >= m_fieldNames.size())
        throw DataError(QStringLiteral("字段序号 %1 超出范围").arg(column));
}

QVariant FDQuery::value(int row, int column) const
{
    // Reads cached rows only and never fetches; the edit buffer is not seen here. A bad row or
    // column gives an invalid variant.
    if (row < 0 || row >= int(m_rows.size()))
        return QVariant();
    return m_rows[size_t(row)].value(column);
}

QVariant FDQuery::fieldValue(int column) const
{
    checkField(column);
    // While editing or inserting, fields read the buffer, so set values are visible before Post.
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer.value(column);
    if (m_current < 0 || m_current >= int(m_rows.size()))
        throw DataError(QStringLiteral("数据集没有当前记录"));
    return m_rows[size_t(m_current)].value(column);
}

void FDQuery::setFieldValue(int column, const QVariant &value)
{
    checkField(column);
    if (m_state != State::Edit && m_state != State::Insert)
        throw DataError(QStringLiteral("数据集不在编辑状态"));
    m_buffer[column] = value;
    // Only marked columns reach the UPDATE or INSERT.
    m_modified[size_t(column)] = true;
}

QString FDQuery::editableTable() const
{
    // Matched against the statement as the caller wrote it (m_openedSql), not the ordered wrapper.
    // "SELECT * FROM \"Items\" WHERE Id = 3;" yields Items. Anything may follow WHERE, but a join,
    // a column list, or an ORDER BY with no WHERE is rejected.
    static const QRegularExpression singleTable(
        QStringLiteral(
            R"(^\s*select\s+\*\s+from\s+["`\[]?([A-Za-z_][A-Za-z0-9_]*)["`\]]?(\s+where\b.*)?[\s;]*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto match = singleTable.match(m_openedSql);
    if (!match.hasMatch())
        throw DataError(QStringLiteral("只有单表的 select * 结果集可以编辑"));
    return match.captured(1);
}

void FDQuery::Edit()
{
    if (!Active())
        throw DataError(QStringLiteral("数据集没有打开"));
    // Calling Edit while already editing or inserting keeps the current buffer.
    if (m_state != State::Browse)
        return;
    if (!ensureRow(m_current)) {
        Append(); // edit on an empty result starts a new row
        return;
    }
    // Checked before the buffer is filled, so a non-editable result throws while the state is
    // still Browse.
    editableTable();
    m_buffer = m_rows[size_t(m_current)];
    m_modified.assign(m_fieldNames.size(), false);
    m_state = State::Edit;
}

void FDQuery::Append()
{
    if (!Active())
        throw DataError(QStringLiteral("数据集没有打开"));
    editableTable();
    RecordCount(); // a new row goes after every row of the result
    m_buffer = QVariantList(m_fieldNames.size());
    m_modified.assign(m_fieldNames.size(), false);
    m_state = State::Insert;
}

void FDQuery::Cancel()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        m_state = State::Browse;
        m_buffer.clear();
        m_modified.clear();
    }
}

// When the write throws, the state and buffer stay as they are, so the caller must Cancel (postRow
// does).
void FDQuery::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    const QString table = editableTable();
    if (m_state == State::Edit)
        postUpdate(table);
    else
        postInsert(table);
    m_buffer.clear();
    m_modified.clear();
    m_state = State::Browse;
}

namespace {
// Column 5 of table_info is the key position and column 1 the name. Position 1 picks the first
// column of a composite key. A table with no declared key falls back to rowid.
QString keyColumn(FDConnection *connection, const QString &table)
{
    auto guard = connection->lock();
    sqlite3 *db = connection->handle();
    sqlite3_stmt *stmt =
        sqlitebind::prepare(db, QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    QString key;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        if (sqlite3_column_int(stmt, 5) == 1)
            key = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
    sqlite3_finalize(stmt);
    return key.isEmpty() ? QStringLiteral("rowid") : key;
}
} // namespace

void FDQuery::postUpdate(const QString &table)
{
    const QString key = keyColumn(m_connection, table);
    const int keyIndex = fieldIndex(key);
    // A rowid fallback only works when the result has a field of that name.
    if (keyIndex < 0)
        throw DataError(QStringLiteral("结果集中没有主键字段 %1").arg(key));
    QStringList assignments;
    QVariantList values;
    for (int c = 0; c < m_fieldNames.size(); ++c) {
        if (!m_modified[size_t(c)])
            continue;
        assignments.append(quoteIdentifier(m_fieldNames.at(c)) + QStringLiteral(" = ?"));
        values.append(m_buffer.at(c));
    }
    if (!assignments.isEmpty()) {
        // The WHERE value is the cached row's original key, so an edit that changes the key still
        // finds the row.
        values.append(m_rows[size_t(m_current)].at(keyIndex));
        // The lock spans the UPDATE and sqlite3_changes, so no other thread's statement alters the
        // count in between. The recursive mutex lets ExecSQL lock again.
        auto guard = m_connection->lock();
        m_connection->ExecSQL(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                .arg(quoteIdentifier(table), assignments.join(QStringLiteral(", ")), quoteIdentifier(key)),
            values);
        if (sqlite3_changes(m_connection->handle()) == 0)
            throw DataError(QStringLiteral("要修改的记录已不存在"));
    }
    // Even with no column set, the cached row is replaced and rowChanged is emitted.
    m_rows[size_t(m_current)] = m_buffer;
    Q_EMIT rowChanged(m_current);
}

void FDQuery::postInsert(const QString &table)
{
    QStringList columns;
    QStringList marks;
    QVariantList values;
    // Unset columns are left out, so the table's defaults apply. In the cached row they stay null.
    for (int c = 0; c < m_fieldNames.size(); ++c) {
        if (!m_modified[size_t(c)])
            continue;
        columns.append(quoteIdentifier(m_fieldNames.at(c)));
        marks.append(QStringLiteral("?"));
        values.append(m_buffer.at(c));
    }
    // The lock is held through lastInsertRowId, so the id read belongs to this insert.
    auto guard = m_connection->lock();
    if (columns.isEmpty())
        m_connection->ExecSQL(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(table)));
    else
        m_connection->ExecSQL(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(quoteIdentifier(table), columns.join(QStringLiteral(", ")),
                                       marks.join(QStringLiteral(", "))),
                              values);
    const int keyIndex = fieldIndex(keyColumn(m_connection, table));
    // The key is taken from the insert only when the caller did not set it.
    if (keyIndex >= 0 && !m_modified[size_t(keyIndex)])
        m_buffer[keyIndex] = m_connection->lastInsertRowId();
    m_rows.push_back(m_buffer);
    m_current = int(m_rows.size()) - 1;
    Q_EMIT rowChanged(m_current);
}
