#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class FDConnection;
class FDQuery;
class QItemSelectionModel;

// A read-only table model over an open FDQuery. There is one model per query (see of()), with one
// selection model, so every view over the query shares one current row; that row is the query's
// cursor. Rows are fetched lazily in chunks, and column sums come from one aggregate statement
// over the whole result, so a large result never has to be read in full.
class FDQueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ChunkSize = 256;

    // The model of a query, created (as a child of the query) on first use.
    static FDQueryModel *of(FDQuery *query);

    FDQuery *query() const { return m_query; }
    QItemSelectionModel *selectionModel() const { return m_selection; }

    int currentRow() const; // -1 without a current row
    void setCurrentRow(int row);

    // Sum of a column over every row of the result (0 for an empty result), by one aggregate over
    // the query's statement with its parameters as opened. Cached until the result changes.
    // Throws DataError.
    QVariant columnSum(int column);

    // Reorders the result in the database by a column (FDQuery::setOrder), reopening the same
    // statement with the values it was opened with, in one reset. The current record (by its key
    // in column 0) stays current; the titles and the column sums stay, as the result holds the
    // same rows. A failure is reported by fetchFailed and leaves the previous order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // True when the last reset only reordered the rows: same columns, titles and sums.
    bool lastResetKeptColumns() const { return m_keptColumns; }

    // The text a cell shows for a value of the result.
    static QString displayText(const QVariant &value);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
    void fetchFailed(const QString &message); // a later chunk of the result could not be read
    void valuesChanged();                     // a posted edit changed the result (sums are stale)

private:
    explicit FDQueryModel(FDQuery *query);
    void queryOpened();
    void queryClosed();
    void forgetResult(); // titles, names, statement and sums of the result that was shown
    void queryRowsFetched(int first, int last);
    void queryRowChanged(int row);
    void queryCurrentChanged(int row);
    void selectionCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    void endReset();
    void appendFetchedRows();
    void followQuery();
    void moveToRecord(const QVariant &key);

    QPointer<FDQuery> m_query;
    QItemSelectionModel *m_selection;
    bool m_live = false; // the query's result is what the model shows
    bool m_resetting = false;
    int m_rows = 0;
    int m_columns = 0;
    QStringList m_titles;
    QStringList m_fieldNames;
    QString m_sql; // statement and parameters as opened, for the aggregates
    QVariantList m_params;
    QHash<int, QVariant> m_sums;
    bool m_syncing = false;    // moving the cursor from the selection, or the selection from the cursor
    bool m_reordering = false; // sort() is reopening the query inside its own reset
    bool m_keptColumns = false;
};
