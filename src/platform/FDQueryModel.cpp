/*
 * Presents an FDQuery as a flat table model, one per query, kept as the query's child object.
 * Signals from the query drive the model: opened and closed reset it, while rowsFetched and
 * rowChanged extend its row count. The query's cursor and the selection model's current index
 * follow each other, and m_syncing keeps the two from echoing. Rows are read on demand through
 * canFetchMore and fetchMore. sort reopens the same statement ordered in the database, keeping
 * column titles and cached sums when the fields, statement and values are unchanged. columnSum
 * sums a column in SQL and caches the result until values change or another result opens.
 */
#include "platform/FDQueryModel.h"
#include "platform/DataError.h"
#include "platform/NumberText.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/StatementText.h"

#include <QItemSelectionModel>

namespace {
const QString rowMarker = QStringLiteral("\u25B6");

// Only these types are aligned right in data().
bool isNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double ||
           value.typeId() == QMetaType::Int;
}
} // namespace

FDQueryModel *FDQueryModel::of(FDQuery *query)
{
    if (!query)
        return nullptr;
    // An existing model among the query's direct children is reused, so each query has at most one
    // model made here.
    if (auto *model = query->findChild<FDQueryModel *>(QString(), Qt::FindDirectChildrenOnly))
        return model;
    // The query becomes its parent and destroys it with itself.
    return new FDQueryModel(query);
}

FDQueryModel::FDQueryModel(FDQuery *query)
    : QAbstractTableModel(query), m_query(query), m_selection(new QItemSelectionModel(this, this))
{
    connect(query, &FDQuery::opened, this, &FDQueryModel::queryOpened);
    connect(query, &FDQuery::closed, this, &FDQueryModel::queryClosed);
    connect(query, &FDQuery::rowsFetched, this, &FDQueryModel::queryRowsFetched);
    connect(query, &FDQuery::rowChanged, this, &FDQueryModel::queryRowChanged);
    connect(query, &FDQuery::currentChanged, this, &FDQueryModel::queryCurrentChanged);
    connect(m_selection, &QItemSelectionModel::currentChanged, this, &FDQueryModel::selectionCurrentChanged);
    // A query already open is taken as its current result at once.
    if (query->Active())
        queryOpened();
}

void FDQueryModel::queryOpened()
{
    QStringList names;
    for (int c = 0; c < m_query->FieldCount(); ++c)
        names.append(m_query->fieldName(c));
    const QString sql = m_query->SQL.Text();
    // Reordered: the same rows, so the titles set on the columns and the sums stay.
    m_keptColumns = m_reordering && names == m_fieldNames && sql == m_sql && m_query->Params == m_params;
    if (!m_reordering)
        beginResetModel();
    m_live = true;
    m_columns = int(names.size());
    // Open() has already fetched its first rows, so the model starts with those.
    m_rows = m_query->fetchedCount();
    if (!m_keptColumns) {
        m_titles = names;
        m_sums.clear();
    }
    m_fieldNames = names;
    m_sql = sql;
    m_params = m_query->Params;
    // Inside sort() the reset was begun there, so neither begin nor end happens here.
    if (m_reordering)
        return; // sort() ends the reset and places the cursor
    endReset();
    followQuery();
}

void FDQueryModel::endReset()
{
    // Listeners of the reset see the new first rows; fetching more waits until they are done.
    m_resetting = true;
    endResetModel();
    m_resetting = false;
}

void FDQueryModel::forgetResult()
{
    m_titles.clear();
    m_fieldNames.clear();
    m_sql.clear();
    m_params.clear();
    m_sums.clear();
    m_keptColumns = false;
}

void FDQueryModel::queryClosed()
{
    if (!m_reordering)
        beginResetModel();
    m_live = false;
    m_rows = 0;
    m_columns = 0;
    // During a reorder the previous result's statement and names are kept.
    if (!m_reordering) { // sort() compares the reopened result with these
        forgetResult();
        endReset();
    }
}

void FDQueryModel::sort(int column, Qt::SortOrder order)
{
    if (!m_live || !m_query || column < 0 || column >= m_columns)
        return;
    const int previousColumn = m_query->orderColumn();
    const Qt::SortOrder previousOrder = m_query->orderDirection();
    const int row = currentRow();
    // Column 0 of the current row is the key used to find the same record after reordering.
    const QVariant key = row >= 0 ? m_query->value(row, 0) : QVariant();
    QString failure;
    beginResetModel();
    m_reordering = true;
    // The statement and values the result came from; the caller may have changed them since.
    m_query->SQL.SetText(m_sql);
    m_query->Params = m_params;
    try {
        m_query->setOrder(column, order);
        m_query->Open();
    } catch (const DataError &e) {
        failure = e.message();
        // Recovery reopens without order, then reapplies the previous order. If that also fails
        // the query stays closed and m_live is false.
        try {
            m_query->SQL.SetText(m_sql);
            m_query->Params = m_params;
            m_query->setOrder(-1);
            m_query->Open();
            m_query->setOrder(previousColumn, previousOrder);
            if (previousColumn >= 0)
                m_query->Open();
        } catch (const DataError &) {
            // The query stays closed; the first failure is the one to report.
        }
    }
    m_reordering = false;
    // Nothing to compare with later, so the kept titles and sums go.
    if (!m_live)
        forgetResult();
    // One reset covers the whole reorder, whichever path ran.
    endReset();
    followQuery();
    if (failure.isEmpty() && !key.isNull())
        moveToRecord(key);
    if (!failure.isEmpty())
        Q_EMIT fetchFailed(failure);
}

// Takes column 0 as the key and compares with QVariant equality, fetching 4096 rows at a time
// until it finds the record.
void FDQueryModel::moveToRecord(const QVariant &key)
{
    // The rows are read in order up to the record, as scrolling to it would read them.
    try {
        for (int row = 0;; ++row) {
            if (row >= m_query->fetchedCount() && (m_query->allFetched() || m_query->fetchMore(4096) == 0))
                return; // gone meanwhile: the cursor stays on the first row
            if (m_query->value(row, 0) == key) {
                setCurrentRow(row);
                return;
            }
        }
    } catch (const DataError &e) {
        // Rows read before the failure are shown before it is reported.
        appendFetchedRows();
        Q_EMIT fetchFailed(e.message());
    }
}

void FDQueryModel::queryRowsFetched(int, int)
{
    // Open() fetches its first rows before it announces the result; the reset takes them then.
    if (m_live)
        appendFetchedRows();
}

// Catches the model's row count up with the query's cache. For example, 64 shown and 128 fetched
// inserts rows 64 to 127; nothing happens when none are new.
void FDQueryModel::appendFetchedRows()
{
    const int fetched = m_query->fetchedCount();
    if (fetched <= m_rows)
        return;
    beginInsertRows(QModelIndex(), m_rows, fetched - 1);
    m_rows = fetched;
    endInsertRows();
}

void FDQueryModel::queryRowChanged(int row)
{
    if (!m_live)
        return;
    appendFetchedRows(); // an appended row arrives without a fetch
    if (row >= 0 && row < m_rows && m_columns > 0)
        Q_EMIT dataChanged(index(row, 0), index(row, m_columns - 1));
    // Values changed, so every cached sum is stale.
    m_sums.clear();
    Q_EMIT valuesChanged();
    followQuery();
}

void FDQueryModel::queryCurrentChanged(int)
{
    // Ignores moves this model started itself.
    if (m_syncing || !m_live)
        return;
    appendFetchedRows();
    followQuery();
}

void FDQueryModel::followQuery()
{
    if (!m_live || !m_query)
        return;
    const int row = m_query->RecNo();
    // Rows not yet in the model are skipped.
    if (row < 0 || row >= m_rows || row == currentRow())
        return;
    const QModelIndex current = m_selection->currentIndex();
    // The current column is kept, and the whole row is selected.
    const int column = current.isValid() ? current.column() : 0;
    m_syncing = true;
    m_selection->setCurrentIndex(index(row, column),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
}

void FDQueryModel::selectionCurrentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Repaints the row marker on the old and new rows.
    if (previous.isValid() && previous.row() != current.row())
        Q_EMIT headerDataChanged(Qt::Vertical, previous.row(), previous.row());
    if (current.isValid())
        Q_EMIT headerDataChanged(Qt::Vertical, current.row(), current.row());
    if (m_syncing || !current.isValid() || !m_live || current.row() == m_query->RecNo())
        return;
    m_syncing = true;
    try {
        // MoveTo may fetch rows up to the target, so a read failure is reported rather than thrown
        // into the view.
        m_query->MoveTo(current.row());
    } catch (const DataError &e) {
        Q_EMIT fetchFailed(e.message());
    }
    m_syncing = false;
}

int FDQueryModel::currentRow() const
{
    const QModelIndex current = m_selection->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void FDQueryModel::setCurrentRow(int row)
{
    if (!m_live)
        return;
    if (row < 0) {
        // Clearing the selection leaves the query's cursor where it was.
        m_selection->clearCurrentIndex();
        return;
    }
    // The query's currentChanged reaches queryCurrentChanged, which shows the fetched rows. The
    // followQuery after it then places the index if that signal did not.
    m_query->MoveTo(row); // fetches up to the row when needed
    followQuery();
}

QVariant FDQueryModel::columnSum(int column)
{
    if (!m_live || !m_query)
        throw DataError(QStringLiteral("数据集没有打开"));
    if (column < 0 || column >= m_columns)
        throw DataError(QStringLiteral("字段序号 %1 超出范围").arg(column));
    const auto cached = m_sums.constFind(column);
    if (cached != m_sums.cend())
        return *cached;
    FDConnection *connection = m_query->Connection();
    if (!connection)
        throw DataError(QStringLiteral("查询没有数据库连接"));

    QString body;
    {
        auto guard = connection->lock();
        // firstStatement uses the handle, so it runs under the lock.
        body = StatementText::firstStatement(connection->handle(), m_sql);
    }
    // The result's own column names may repeat or need quoting: the aggregate names them by position.
    const QString sql = StatementText::positional(body, m_columns, QStringLiteral("zendok_result")) +
                        QStringLiteral(" SELECT coalesce(sum(c%1), 0) FROM zendok_result").arg(column);
    QVariant sum = connection->ExecSQLScalar(sql, m_params);
    m_sums.insert(column, sum);
    return sum;
}

QString FDQueryModel::displayText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return plainNumber(value.toDouble());
    case QMetaType::QByteArray:
        // Blobs are shown as a placeholder, never as their bytes.
        return QStringLiteral("(BLOB)");
    default:
        return value.toString();
    }
}

int FDQueryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int FDQueryModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant FDQueryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_query)
        return {};
    QVariant value = m_query->value(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        // A null shows as nothing, while EditRole gives the raw value.
        return value.isNull() ? QVariant() : QVariant(displayText(value));
    case Qt::EditRole:
        return value;
    case Qt::TextAlignmentRole:
        return isNumber(value) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

QVariant FDQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        // Titles may be renamed through setHeaderData and survive a sort that keeps the columns.
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && section >= 0 && section < m_titles.size())
            return m_titles.at(section);
        return {};
    }
    if (section < 0 || section >= m_rows)
        return {};
    if (role == Qt::DisplayRole)
        return section == currentRow() ? rowMarker : QString();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

bool FDQueryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // Only horizontal titles of existing columns can be renamed.
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0 ||
        section >= m_titles.size())
        return false;
    m_titles[section] = value.toString();
    Q_EMIT headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

Qt::ItemFlags FDQueryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool FDQueryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_live && !m_resetting && m_query && !m_query->allFetched();
}

void FDQueryModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    try {
        // Rows normally arrive through rowsFetched and queryRowsFetched, but a failing fetch emits
        // nothing, hence the direct call below.
        m_query->fetchMore(ChunkSize);
    } catch (const DataError &e) {
        appendFetchedRows(); // rows read before the failure stay
        Q_EMIT fetchFailed(e.message());
    }
}
