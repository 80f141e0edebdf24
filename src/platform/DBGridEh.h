#pragma once
#include "platform/FDQuery.h"
#include "platform/FDQueryModel.h"

#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QVector>

class QStandardItemModel;

// A read-only data grid over an FDQuery. Columns come from the result's fields and are rebuilt
// whenever the query is reopened, so titles, widths and footers are set again after every load.
// Grids over one query share its model and selection (FDQueryModel::of), hence one current row,
// which is the query's cursor. The footer row is a child table named "footer" below the rows.
class DBGridEh : public QTableView {
    Q_OBJECT
public:
    enum class FooterKind { None, StaticText, Sum };

    explicit DBGridEh(QWidget *parent = nullptr);

    void setDataSource(FDQuery *query); // nullptr unbinds
    FDQuery *dataSource() const { return m_query; }
    FDQueryModel *queryModel() const { return m_model; }

    int columnCount() const;
    int fieldColumn(const QString &fieldName) const; // throws DataError when the result has no such field

    // Per column of the current result; a column index outside the result throws DataError.
    void setColumnTitle(int column, const QString &title);
    void setColumnTitle(const QString &fieldName, const QString &title);
    QString columnTitle(int column) const;
    void setColumnWidth(int column, int width); // width 0 hides the column (it keeps its index)
    void setColumnWidth(const QString &fieldName, int width);
    void setColumnFooter(int column, FooterKind kind, const QString &text = {});
    void setColumnFooter(const QString &fieldName, FooterKind kind, const QString &text = {});
    FooterKind columnFooter(int column) const;
    QString footerText(int column) const;

    void setFooterRowCount(int count); // 0 (no footer) or 1
    int footerRowCount() const { return m_footerRows; }
    QTableView *footer() const { return m_footer; }

    void setContextMenu(QMenu *menu); // shown on right click, after the clicked row became current
    QMenu *contextMenu() const { return m_menu; }

    int currentRow() const; // -1 without a current row
    void setCurrentRow(int row);

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

Q_SIGNALS:
    void cellClick(int row, int column); // the clicked row is already current
    void rowDoubleClicked(int row);

protected:
    void updateGeometries() override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkColumn(int column) const;
    void rebuildColumns();
    void syncFooterColumns();
    void refreshFooterCell(int column);
    void refreshSums();
    int footerHeight() const;
    void fillViewport();

    QPointer<FDQuery> m_query;
    QPointer<FDQueryModel> m_model;
    QTableView *m_footer;
    QStandardItemModel *m_footerModel;
    QVector<FooterKind> m_footerKinds;
    int m_footerRows = 0;
    QPointer<QMenu> m_menu;
    bool m_fillPending = false;
};
