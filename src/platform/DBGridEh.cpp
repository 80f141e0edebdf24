/*
 * Shows an FDQuery read-only through the query's shared FDQueryModel, with an optional one-row
 * footer of static texts or column sums laid over the bottom of the viewport. setDataSource()
 * connects the model's reset signals to snapshotColumns() and rebuildColumns(). These either
 * restore the section layout after a reorder or start the columns afresh. A column's width is the
 * user's remembered width (keyed by position and field), else the program's width raised to a date
 * floor; fitNow() may shrink widths to the viewport. The m_layingOut depth tells the grid's own
 * resizes from the user's.
 */
#include "platform/DBGridEh.h"
#include "platform/ColumnWidthMemory.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDQuery.h"
#include "platform/FDQueryModel.h"
#include "platform/Guard.h"

#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <utility>

namespace {
constexpr int defaultColumnWidth = 100;
constexpr int indicatorWidth = 18;
constexpr int dateSampleRows = 64; // rows looked at to tell a column of dates: those read at open
constexpr int fitSampleRows = 64;  // rows measured to fit a column to its text: those read at open
constexpr int fitMostWidth = 360;  // a long text (a summary, a piece of a book) is cut, not its column
// Set on the model itself, so only the first grid bound to a model connects the error box.
const char *const errorsShownProperty = "zendokFetchErrorsShown";

// While the grid itself sizes its columns, resizes are not the user's.
class LayingOut {
public:
    explicit LayingOut(int &depth) : m_depth(depth) { ++m_depth; }
    ~LayingOut() { --m_depth; }
    LayingOut(const LayingOut &) = delete;
    LayingOut &operator=(const LayingOut &) = delete;

private:
    int &m_depth;
};

// Only string values of the form year, month, day with / or - count, for example "2020-1-5"; a
// QDate value does not.
bool isDateText(const QVariant &value)
{
    static const QRegularExpression date(QStringLiteral(R"(^\d{4}[/-]\d{1,2}[/-]\d{1,2}$)"));
    return value.typeId() == QMetaType::QString && date.match(value.toString()).hasMatch();
}
} // namespace

DBGridEh::DBGridEh(QWidget *parent)
    : QTableView(parent), m_footer(new QTableView(this)), m_footerModel(new QStandardItemModel(1, 0, this)),
      m_widthMemory(new ColumnWidthMemory(this))
{
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    // Fixed sizes only: measuring contents would read every row of a large result.
    const int rowHeight = fontMetrics().height() + 6;
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // Column -1 shows no arrow until the query has an order.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultSectionSize(defaultColumnWidth);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setFixedWidth(indicatorWidth);
    verticalHeader()->setHighlightSections(false);

    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setModel(m_footerModel);
    // One empty row label gives the footer a vertical header to match the grid's.
    m_footerModel->setVerticalHeaderLabels({QString()});
    m_footer->horizontalHeader()->hide();
    // It has the same width as the grid's indicator strip, so the footer's columns start at the
    // same x as the grid's.
    m_footer->verticalHeader()->setFixedWidth(indicatorWidth);
    m_footer->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_footer->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_footer->verticalHeader()->setSectionsClickable(false);
    m_footer->setFrameShape(QFrame::NoFrame);
    m_footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footer->setHorizontalScrollMode(ScrollPerPixel);
    m_footer->setEditTriggers(NoEditTriggers);
    m_footer->setSelectionMode(NoSelection);
    m_footer->setFocusPolicy(Qt::NoFocus);
    m_footer->setWordWrap(false);
    QPalette footerPalette = m_footer->palette();
    // The footer's base is painted in the button colour to set it apart from the data rows.
    footerPalette.setColor(QPalette::Base, footerPalette.color(QPalette::Button));
    m_footer->setPalette(footerPalette);
    // Hidden until setFooterRowCount asks for it. The filter on its viewport passes wheel events
    // on to the grid.
    m_footer->hide();
    m_footer->viewport()->installEventFilter(this);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { sectionResized(column, width); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { runGuarded([this, column] { headerClicked(column); }); });
    // The widths remembered for a grid go by its name, which is given after construction.
    connect(this, &QObject::objectNameChanged, m_widthMemory, &ColumnWidthMemory::setGridName);
    // The footer's scroll bar stays hidden but follows the grid's.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_footer->horizontalScrollBar(),
            &QScrollBar::setValue);
    // When the footer's range changes, for example after a column resize, a value clamped to the
    // old range is set again.
    connect(m_footer->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { m_footer->horizontalScrollBar()->setValue(horizontalScrollBar()->value()); });
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { Q_EMIT cellClick(index.row(), index.column()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { Q_EMIT rowDoubleClicked(index.row()); });
}

void DBGridEh::setDataSource(FDQuery *query)
{
    // Rebinding the same query does nothing. The null case goes through only while a model is
    // still set, so that it can be cleared.
    if (query == m_query && (query || !m_model))
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_query = query;
    m_model = FDQueryModel::of(query);
    // Resizes made by setModel and rebuildColumns below are the grid's own and are not remembered.
    LayingOut layingOut(m_layingOut);

    // setModel may create a fresh selection model, which is replaced at once by the model's shared
    // one. Either one parented to this grid is deleted once unused; one owned elsewhere is left
    // alone.
    QItemSelectionModel *previous = selectionModel();
    setModel(m_model);
    QItemSelectionModel *created = selectionModel();
    if (m_model)
        setSelectionModel(m_model->selectionModel()); // shared by every grid over the query
    for (QItemSelectionModel *own : {previous, created})
        if (own && own != selectionModel() && own->parent() == this)
            delete own;

    if (m_model) {
        connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &DBGridEh::snapshotColumns);
        connect(m_model, &QAbstractItemModel::modelReset, this, &DBGridEh::rebuildColumns);
        connect(m_model, &FDQueryModel::valuesChanged, this,
                [this] { runGuarded([this] { refreshSums(); }); });
        // One error box per failure, however many grids show the query.
        if (!m_model->property(errorsShownProperty).toBool()) {
            m_model->setProperty(errorsShownProperty, true);
            connect(m_model, &FDQueryModel::fetchFailed, m_model,
                    [](const QString &message) { Dialogs::error(message); });
        }
    }
    // Runs with a null model too, emptying the per-column vectors and the footer.
    rebuildColumns();
}

int DBGridEh::columnCount() const { return m_model ? m_model->columnCount() : 0; }

// Throws DataError when the query is inactive or has no such field.
int DBGridEh::fieldColumn(const QString &fieldName) const
{
    const int column = m_query && m_query->Active() ? m_query->fieldIndex(fieldName) : -1;
    if (column < 0)
        throw DataError(QStringLiteral("字段 '%1' 不存在").arg(fieldName));
    return column;
}

void DBGridEh::checkColumn(int column) const
{
    // Throws DataError for any index outside 0 to columnCount()-1, including any index when no
    // model is set.
    if (column < 0 || column >= columnCount())
        throw DataError(QStringLiteral("列序号 %1 超出范围（共 %2 列）").arg(column).arg(columnCount()));
}

void DBGridEh::setColumnTitle(int column, const QString &title)
{
    checkColumn(column);
    m_model->setHeaderData(column, Qt::Horizontal, title);
}

void DBGridEh::setColumnTitle(const QString &fieldName, const QString &title)
{
    setColumnTitle(fieldColumn(fieldName), title);
}

QString DBGridEh::columnTitle(int column) const
{
    checkColumn(column);
    return m_model->headerData(column, Qt::Horizontal).toString();
}

// A width of 0 or less hides the column. The requested width, not the one applied, is kept for
// fitNow(), since a remembered or date width may override it.
void DBGridEh::setColumnWidth(int column, int width)
{
    checkColumn(column);
    LayingOut layingOut(m_layingOut);
    if (width <= 0) {
        setColumnHidden(column, true);
    } else {
        setColumnHidden(column, false);
        QTableView::setColumnWidth(column, widthFor(column, width));
    }
    if (column < m_programWidths.size())
        m_programWidths[column] = width;
    syncFooterColumns();
}

// The style's size for a header section that holds the title and a sort arrow: the least width
// that shows the title whole.
int DBGridEh::titleWidth(int column) const
{
    QHeaderView *header = horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.section = column;
    option.text = m_model ? m_model->headerData(column, Qt::Horizontal).toString() : QString();
    option.textAlignment = header->defaultAlignment();
    option.sortIndicator = QStyleOptionHeader::SortDown; // room for the arrow, wherever it goes
    option.fontMetrics = header->fontMetrics();
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

// The delegate's size hint for the cell, plus one pixel for the grid line when one is drawn.
int DBGridEh::cellWidth(int row, int column) const
{
    if (!m_model)
        return 0;
    const QModelIndex index = m_model->index(row, column);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return itemDelegateForIndex(index)->sizeHint(option, index).width() + (showGrid() ? 1 : 0);
}

void DBGridEh::fitColumnsToContents()
{
    m_fitColumns = true;
    // -1 matches no real width, so the next fitNow() runs even at an unchanged viewport width.
    m_fittedWidth = -1;
    if (isVisible())
        fitNow();
}

void DBGridEh::fitNow()
{
    if (!m_fitColumns || !m_model || !isVisible())
        return;
    const int available = viewport()->width();
    // Fitting runs once per viewport width, so a show or resize at the same width does not refit.
    if (available <= 0 || available == m_fittedWidth)
        return;
    m_fittedWidth = available;
    LayingOut layingOut(m_layingOut);
    struct Column {
        int column;
        int least; // the title
        int text;  // the title or the text, whichever is wider
        int width;
    };
    QVector<Column> fitted;
    int total = 0;
    const int rows = qMin(m_model->rowCount(), fitSampleRows);
    for (int c = 0; c < columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        // A remembered width is left as it is, but it still counts toward the total that must fit.
        if (m_widthMemory->width(columnKey(c))) { // the user's width holds
            total += columnWidth(c);
            continue;
        }
        const int least = titleWidth(c);
        // When the program never set a width, the current width stands in for it.
        const int program = c < m_programWidths.size() ? m_programWidths.at(c) : columnWidth(c);
        int text = least;
        for (int row = 0; row < rows; ++row)
            text = qMax(text, qMin(cellWidth(row, c), qMax(fitMostWidth, program)));
        if (isDateColumn(c))
            text = qMax(text, dateColumnWidth());
        const Column column{c, least, text, qMax(program, text)};
        fitted.append(column);
        total += column.width;
    }
    // Past the right edge: first what is wider than its text gives way, then what is wider than its
    // title, each column in proportion to what it can give.
    const auto giveWay = [&](int Column::*floor) {
        int room = 0;
        for (const Column &column : std::as_const(fitted))
            room += column.width - column.*floor;
        const int excess = total - available;
        if (excess <= 0 || room <= 0)
            return;
        const int taken = qMin(excess, room);
        int left = taken;
        for (Column &column : fitted) {
            const int can = column.width - column.*floor;
            const int part = qMin(can, qMin(left, int((qint64(taken) * can + room - 1) / room)));
            column.width -= part;
            left -= part;
        }
        // The total falls only by what was actually given; with little room, some excess may
        // remain.
        total -= taken - left;
    };
    // Columns shrink toward their text first, then toward their titles, never below a title.
    // Anything left over scrolls horizontally.
    giveWay(&Column::text);
    giveWay(&Column::least);
    for (const Column &column : std::as_const(fitted))
        QTableView::setColumnWidth(column.column, column.width);
    syncFooterColumns();
}

void DBGridEh::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // fitNow() does nothing unless fitting was asked for and the width changed.
    fitNow();
}

void DBGridEh::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    fitNow();
}

QString DBGridEh::columnKey(int column) const
{
    // By position and field: the same field at another position is another column of another list.
    QString field = m_query ? m_query->fieldName(column) : QString();
    field.replace(u'/', u'_').replace(u'\\', u'_'); // the settings' group separators
    // For example, column 2 of field "a/b" gives the key "2-a_b".
    return QStringLiteral("%1-%2").arg(column).arg(field);
}

// The user's remembered width wins. Otherwise the program's width is used, raised to the date
// width in a column of dates.
int DBGridEh::widthFor(int column, int programWidth)
{
    if (const auto userWidth = m_widthMemory->width(columnKey(column)))
        return *userWidth;
    return isDateColumn(column) ? qMax(programWidth, dateColumnWidth()) : programWidth;
}

bool DBGridEh::isDateColumn(int column)
{
    // m_dateColumns holds -1 for not yet known, 0 for no and 1 for yes; each rebuildColumns()
    // resets it to -1.
    if (column >= m_dateColumns.size())
        return false;
    signed char &known = m_dateColumns[column];
    if (known < 0) {
        // Only the rows read at open: a large result is never read to measure it.
        const int rows = qMin(m_query ? m_query->fetchedCount() : 0, dateSampleRows);
        bool dates = false;
        bool other = false;
        // The scan stops at the first non-empty value that is not a date. A column of only nulls
        // and empty texts is not a date column.
        for (int row = 0; row < rows && !other; ++row) {
            const QVariant value = m_query->value(row, column);
            if (isDateText(value))
                dates = true;
            else if (!value.isNull() && !value.toString().isEmpty())
                other = true;
        }
        known = dates && !other ? 1 : 0;
    }
    return known == 1;
}

int DBGridEh::dateColumnWidth() const
{
    // The width the item delegate asks for to show a date unelided (text and margins, as the
    // style measures them), and the grid line that the cell gives up.
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.font = font();
    option.fontMetrics = fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    // The width is measured on one ten-character sample date.
    option.text = QStringLiteral("2020/12/31");
    const int text = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
    return text + (showGrid() ? 1 : 0);
}

void DBGridEh::sectionResized(int column, int width)
{
    syncFooterColumns();
    // Only the user's resizes are remembered: not during the grid's own layout or a model reset,
    // not a hide (width 0), and not a section past the model's columns.
    if (m_layingOut == 0 && !m_inReset && width > 0 && column < columnCount())
        m_widthMemory->remember(columnKey(column), width);
}

void DBGridEh::headerClicked(int column)
{
    if (!m_model || !m_query || !m_query->Active() || column < 0 || column >= columnCount())
        return;
    // A first click sorts ascending. Clicking the column already sorted ascending sorts it
    // descending; any other state sorts ascending again.
    const bool again = m_query->orderColumn() == column && m_query->orderDirection() == Qt::AscendingOrder;
    m_model->sort(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
    syncSortIndicator(); // the header flips its arrow itself; the query's order is what holds
}

void DBGridEh::syncSortIndicator()
{
    // An inactive query or one without an order clears the arrow.
    const int column = m_query && m_query->Active() ? m_query->orderColumn() : -1;
    horizontalHeader()->setSortIndicator(column,
                                         column >= 0 ? m_query->orderDirection() : Qt::AscendingOrder);
}

void DBGridEh::setColumnWidth(const QString &fieldName, int width)
{
    setColumnWidth(fieldColumn(fieldName), width);
}

void DBGridEh::setColumnFooter(int column, FooterKind kind, const QString &text)
{
    checkColumn(column);
    m_footerKinds[column] = kind;
    // A Sum cell starts empty and is filled by refreshFooterCell. setItem replaces any earlier
    // item in that cell.
    auto *item = new QStandardItem(kind == FooterKind::StaticText ? text : QString());
    item->setEditable(false);
    m_footerModel->setItem(0, column, item);
    refreshFooterCell(column);
}

void DBGridEh::setColumnFooter(const QString &fieldName, FooterKind kind, const QString &text)
{
    setColumnFooter(fieldColumn(fieldName), kind, text);
}

DBGridEh::FooterKind DBGridEh::columnFooter(int column) const
{
    checkColumn(column);
    // A column never given a footer reads as None.
    return m_footerKinds.value(column, FooterKind::None);
}

QString DBGridEh::footerText(int column) const
{
    checkColumn(column);
    return m_footerModel->index(0, column).data().toString();
}

void DBGridEh::refreshFooterCell(int column)
{
    // Only Sum cells are recomputed. Static texts keep what setColumnFooter gave them.
    if (m_footerKinds.value(column) != FooterKind::Sum)
        return;
    QStandardItem *item = m_footerModel->item(0, column);
    item->setText(QString()); // stays empty when the aggregate fails
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setText(FDQueryModel::displayText(m_model->columnSum(column)));
}

void DBGridEh::refreshSums()
{
    // Connected to valuesChanged, so every sum follows a change of the rows' values.
    for (int c = 0; c < m_footerKinds.size(); ++c)
        refreshFooterCell(c);
}

void DBGridEh::snapshotColumns()
{
    // Widths and hidden flags are recorded before the reset changes the sections, for
    // rebuildColumns to restore.
    m_inReset = true; // until rebuildColumns: the reset resizes the sections
    m_beforeReset.clear();
    for (int c = 0; c < columnCount(); ++c)
        m_beforeReset.append({columnWidth(c), isColumnHidden(c)});
}

void DBGridEh::rebuildColumns()
{
    LayingOut layingOut(m_layingOut);
    m_inReset = false;
    const int columns = columnCount();
    // Cached date answers are dropped on every reset, since the rows changed.
    m_dateColumns = QVector<signed char>(columns, -1);
    // The layout is kept only when the model reports the same columns and the snapshot has one
    // entry for each.
    if (m_model && m_model->lastResetKeptColumns() && m_beforeReset.size() == columns) {
        // Reordered rows: titles, footers and sums stay; the sections come back as they were.
        for (int c = 0; c < columns; ++c) {
            setColumnHidden(c, m_beforeReset.at(c).hidden);
            if (!m_beforeReset.at(c).hidden)
                QTableView::setColumnWidth(c, m_beforeReset.at(c).width);
        }
    } else {
        m_footerKinds = QVector<FooterKind>(columns, FooterKind::None);
        // Shrinking to 0 columns first drops every old footer item before the new columns are
        // made.
        m_footerModel->setColumnCount(0);
        m_footerModel->setColumnCount(columns);
        m_programWidths = QVector<int>(columns, horizontalHeader()->defaultSectionSize());
        // A new column set ends fitting until fitColumnsToContents() is called again.
        m_fitColumns = false;
        for (int c = 0; c < columns; ++c) {
            setColumnHidden(c, false);
            QTableView::setColumnWidth(c, widthFor(c, horizontalHeader()->defaultSectionSize()));
        }
    }
    m_beforeReset.clear();
    syncFooterColumns();
    syncSortIndicator();
}

void DBGridEh::syncFooterColumns()
{
    // The footer follows the grid's hidden flags and widths column by column, then its scroll
    // position, since new widths change its range.
    const int columns = m_footerModel->columnCount();
    for (int c = 0; c < columns; ++c) {
        const bool hidden = isColumnHidden(c);
        m_footer->setColumnHidden(c, hidden);
        if (!hidden)
            m_footer->setColumnWidth(c, columnWidth(c));
    }
    m_footer->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
}

void DBGridEh::setFooterRowCount(int count)
{
    // There is only one footer row: any positive count shows it, and 0 or less hides it.
    m_footerRows = count > 0 ? 1 : 0;
    m_footer->setVisible(m_footerRows > 0);
    updateGeometries();
}

int DBGridEh::footerHeight() const { return m_footerRows > 0 ? verticalHeader()->defaultSectionSize() : 0; }

void DBGridEh::updateGeometries()
{
    QTableView::updateGeometries();
    const QRect area = viewport()->geometry();
    const int footer = qMin(footerHeight(), area.height());
    if (footer > 0) {
        // The footer lies over the bottom of the viewport; the rows scroll out from under it.
        const int left = verticalHeader()->isHidden() ? area.left() : verticalHeader()->geometry().left();
        m_footer->setGeometry(left, area.bottom() + 1 - footer, area.right() + 1 - left, footer);
        m_footer->raise();
        QScrollBar *bar = verticalScrollBar();
        // The range grows by the footer's height, so the last row can scroll above the footer. For
        // example, with 500 pixels of rows, a 300-pixel viewport and a 24-pixel footer, the range
        // is 0 to 224 and the page step 276.
        bar->setRange(0, qMax(0, verticalHeader()->length() - (area.height() - footer)));
        bar->setPageStep(qMax(1, area.height() - footer));
    }
    // The view fetches more only when its last row is shown in column 0, which may be hidden.
    if (m_model && !m_fillPending && m_model->canFetchMore({})) {
        m_fillPending = true;
        QMetaObject::invokeMethod(
            this, [this] { fillViewport(); }, Qt::QueuedConnection);
    }
}

void DBGridEh::fillViewport()
{
    m_fillPending = false;
    if (!m_model || !m_model->canFetchMore({}))
        return;
    const int rows = m_model->rowCount();
    // The bottom of the last row in viewport coordinates, or 0 when there are no rows.
    const int bottom = rows > 0 ? rowViewportPosition(rows - 1) + rowHeight(rows - 1) : 0;
    if (bottom < viewport()->height() - footerHeight())
        m_model->fetchMore({}); // the insert lays out again and comes back here while room is left
}

void DBGridEh::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // The current index may sit in a column this grid hides (the shared id column).
    QModelIndex target = index;
    // A hidden column is swapped for the first visible column in visual order on the same row.
    if (index.isValid() && isColumnHidden(index.column())) {
        for (int visual = 0; visual < horizontalHeader()->count(); ++visual) {
            const int logical = horizontalHeader()->logicalIndex(visual);
            if (!isColumnHidden(logical)) {
                target = index.siblingAtColumn(logical);
                break;
            }
        }
    }
    QTableView::scrollTo(target, hint);
    const int footer = footerHeight();
    if (!target.isValid() || footer == 0 || isColumnHidden(target.column()))
        return;
    const int top = rowViewportPosition(target.row());
    const int overlap = top + rowHeight(target.row()) - (viewport()->height() - footer);
    // The grid scrolls only when the row lies partly under the footer and its top is below the
    // viewport's top. It moves by at most `top`, so the row's top stays in view.
    if (overlap > 0 && top > 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + qMin(overlap, top));
}

bool DBGridEh::eventFilter(QObject *watched, QEvent *event)
{
    // The footer never scrolls on its own: a wheel over it scrolls the rows, which it follows.
    if (watched == m_footer->viewport() && event->type() == QEvent::Wheel) {
        QCoreApplication::sendEvent(viewport(), event);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void DBGridEh::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_menu) {
        // Ignored, so the event goes on to the parent when no menu was given.
        event->ignore();
        return;
    }
    const QPoint point = viewport()->mapFromGlobal(event->globalPos());
    // A click over the footer, which covers the bottom of the viewport, does not move the current
    // row.
    if (viewport()->rect().contains(point) && point.y() < viewport()->height() - footerHeight()) {
        const QModelIndex index = indexAt(point);
        if (index.isValid())
            setCurrentIndex(index); // the menu's commands act on the row that was clicked
    }
    m_menu->popup(event->globalPos());
    event->accept();
}

void DBGridEh::setContextMenu(QMenu *menu) { m_menu = menu; }

// The current row lives in the model, so every grid over the same query shares it.
int DBGridEh::currentRow() const { return m_model ? m_model->currentRow() : -1; }

void DBGridEh::setCurrentRow(int row)
{
    if (m_model)
        m_model->setCurrentRow(row);
}
