#pragma once
#include "platform/FDQuery.h"
#include "platform/FDQueryModel.h"

#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QVector>

class ColumnWidthMemory;
class QStandardItemModel;

// A read-only data grid over an FDQuery. Columns come from the result's fields and are rebuilt
// whenever the query is reopened, so titles, widths and footers are set again after every load.
// Grids over one query share its model and selection (FDQueryModel::of), hence one current row,
// which is the query's cursor. The footer row is a child table named "footer" below the rows.
//
// A click on a column title orders the rows by that column in the database (FDQueryModel::sort),
// a second click reverses; the title shows the order's arrow. A reorder keeps the columns as they
// were laid out. Widths the user drags are remembered per grid name (ColumnWidthMemory) and win
// over the widths the program sets, which stay the defaults; a column of dates is never
// narrower than a date's text.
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
    // Width 0 hides the column (it keeps its index); otherwise the user's width for the column when
    // the user set one, else `width` widened to a date's text for a column of dates.
    void setColumnWidth(int column, int width);
    void setColumnWidth(const QString &fieldName, int width);
    int dateColumnWidth() const; // the narrowest column that shows a date ("2020/12/31") in full
    // Sizes the columns to what they show, within the grid's width: each at least as wide as its
    // title with the sort arrow, widened (from the width the program set) to its text as the first
    // rows read show it, and, where the columns then pass the grid's right edge, narrowed again
    // down to their texts and at most to their titles. Only rows already read are measured: a large
    // result is never read for it. Widths the user dragged stay. Done again when the grid's width
    // changes, until the next result replaces the columns.
    void fitColumnsToContents();
    int titleWidth(int column) const;         // the title with the sort arrow's room, as the header draws it
    int cellWidth(int row, int column) const; // the cell's text unshortened, with the grid line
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
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkColumn(int column) const;
    void snapshotColumns();
    void rebuildColumns();
    void headerClicked(int column);
    void syncSortIndicator();
    void sectionResized(int column, int width);
    QString columnKey(int column) const;
    int widthFor(int column, int programWidth);
    bool isDateColumn(int column);
    void syncFooterColumns();
    void refreshFooterCell(int column);
    void refreshSums();
    int footerHeight() const;
    void fillViewport();
    void fitNow();

    QPointer<FDQuery> m_query;
    QPointer<FDQueryModel> m_model;
    QTableView *m_footer;
    QStandardItemModel *m_footerModel;
    QVector<FooterKind> m_footerKinds;
    int m_footerRows = 0;
    QPointer<QMenu> m_menu;
    bool m_fillPending = false;

    ColumnWidthMemory *m_widthMemory;
    int m_layingOut = 0;    // the grid sizes columns itself: not the user's widths
    bool m_inReset = false; // likewise between the model's reset and the rebuild of the columns
    struct ColumnLayout {
        int width;
        bool hidden;
    };
    QVector<ColumnLayout> m_beforeReset; // restored when the reset only reordered the rows
    QVector<signed char> m_dateColumns;  // per column: -1 not looked at yet, 0 no, 1 dates
    QVector<int> m_programWidths;        // per column: the width the program set, before fitting
    bool m_fitColumns = false;           // fitColumnsToContents was asked for the current result
    int m_fittedWidth = -1;              // the viewport's width the columns were fitted to
};
