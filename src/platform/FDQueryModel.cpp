#include "platform/FDQueryModel.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

#include <QItemSelectionModel>
#include <sqlite3.h>

namespace {
const QString rowMarker = QStringLiteral("\u25B6");

bool isNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double
           || value.typeId() == QMetaType::Int;
}
} // namespace

FDQueryModel *FDQueryModel::of(FDQuery *query)
{
    if (!query)
        return nullptr;
    if (auto *model = query->findChild<FDQueryModel *>(QString(), Qt::FindDirectChildrenOnly))
        return model;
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
    if (query->Active())
        queryOpened();
}

void FDQueryModel::queryOpened()
{
    beginResetModel();
    m_live = true;
    m_columns = m_query->FieldCount();
    m_rows = m_query->fetchedCount();
    m_titles.clear();
    for (int c = 0; c < m_columns; ++c)
        m_titles.append(m_query->fieldName(c));
    m_sql = m_query->SQL.Text();
    m_params = m_query->Params;
    m_sums.clear();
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

void FDQueryModel::queryClosed()
{
    beginResetModel();
    m_live = false;
    m_rows = 0;
    m_columns = 0;
    m_titles.clear();
    m_sql.clear();
    m_params.clear();
    m_sums.clear();
    endReset();
}

void FDQueryModel::queryRowsFetched(int, int)
{
    // Open() fetches its first rows before it announces the result; the reset takes them then.
    if (m_live)
        appendFetchedRows();
}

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
    m_sums.clear();
    Q_EMIT valuesChanged();
    followQuery();
}

void FDQueryModel::queryCurrentChanged(int)
{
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
    if (row < 0 || row >= m_rows || row == currentRow())
        return;
    const QModelIndex current = m_selection->currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    m_syncing = true;
    m_selection->setCurrentIndex(index(row, column),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
}

void FDQueryModel::selectionCurrentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (previous.isValid() && previous.row() != current.row())
        Q_EMIT headerDataChanged(Qt::Vertical, previous.row(), previous.row());
    if (current.isValid())
        Q_EMIT headerDataChanged(Qt::Vertical, current.row(), current.row());
    if (m_syncing || !current.isValid() || !m_live || current.row() == m_query->RecNo())
        return;
    m_syncing = true;
    try {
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
        m_selection->clearCurrentIndex();
        return;
    }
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

    // The result's own column names may repeat or need quoting; the CTE renames them by position.
    QStringList names;
    for (int c = 0; c < m_columns; ++c)
        names.append(QStringLiteral("c%1").arg(c));
    const QString body = firstStatement(connection, m_sql);
    const QString sql = QStringLiteral("WITH zendok_result(%1) AS (\n%2\n) SELECT coalesce(sum(c%3), 0) FROM zendok_result")
                            .arg(names.join(u','), body)
                            .arg(column);
    const QVariant sum = connection->ExecSQLScalar(sql, m_params);
    m_sums.insert(column, sum);
    return sum;
}

QString FDQueryModel::firstStatement(FDConnection *connection, const QString &sql)
{
    // The query ran only the first statement of its text, as SQLite's prepare delimits it.
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    sqlite3_stmt *stmt = nullptr;
    {
        auto guard = connection->lock();
        sqlite3 *db = connection->handle();
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK)
            sqlitebind::fail(db);
        sqlite3_finalize(stmt);
    }
    QString first = QString::fromUtf8(utf8.constData(), tail ? tail - utf8.constData() : utf8.size()).trimmed();
    while (first.endsWith(u';'))
        first = first.chopped(1).trimmed();
    return first;
}

QString FDQueryModel::displayText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        return QStringLiteral("(BLOB)");
    default:
        return value.toString();
    }
}

int FDQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int FDQueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant FDQueryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_query)
        return {};
    const QVariant value = m_query->value(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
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
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= m_titles.size())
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
        m_query->fetchMore(ChunkSize);
    } catch (const DataError &e) {
        appendFetchedRows(); // rows read before the failure stay
        Q_EMIT fetchFailed(e.message());
    }
}
