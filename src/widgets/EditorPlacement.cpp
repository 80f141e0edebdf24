#include "widgets/EditorPlacement.h"

#include <QGridLayout>
#include <QLabel>
#include <algorithm>

namespace {
// Boxes whose left edges or tops lie this close belong to one column or row of the design.
constexpr int ColumnSlack = 12;
constexpr int RowSlack = 10;
// A box spans the next column when it reaches this far into it, the next row likewise.
constexpr int SpanColumn = 40;
constexpr int SpanRow = 10;
// A box higher than this holds several lines.
constexpr int TallerThanALine = 32;
constexpr int LineHeight = 24;

QList<int> starts(QList<int> edges, int slack)
{
    std::sort(edges.begin(), edges.end());
    QList<int> merged;
    for (int edge : edges)
        if (merged.isEmpty() || edge > merged.last() + slack)
            merged.append(edge);
    return merged;
}
} // namespace

EditorGrid::EditorGrid(QWidget *editor, const QList<QRect> &boxes) : m_editor(editor)
{
    QList<int> lefts;
    QList<int> tops;
    for (const QRect &box : boxes) {
        lefts.append(box.x());
        tops.append(box.y());
    }
    m_lefts = starts(lefts, ColumnSlack);
    m_tops = starts(tops, RowSlack);
    m_grid = new QGridLayout(editor);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(6);
    m_grid->setVerticalSpacing(4);
}

int EditorGrid::columnOf(int x) const
{
    int column = 0;
    while (column + 1 < m_lefts.size() && m_lefts.at(column + 1) <= x + ColumnSlack)
        ++column;
    return column;
}

int EditorGrid::rowOf(int y) const
{
    int row = 0;
    while (row + 1 < m_tops.size() && m_tops.at(row + 1) <= y + RowSlack)
        ++row;
    return row;
}

QLabel *EditorGrid::place(QWidget *control, const QRect &box, const QString &caption, bool stretching,
                          bool centred)
{
    const int column = columnOf(box.x());
    const int row = rowOf(box.y());
    int lastColumn = column;
    while (lastColumn + 1 < m_lefts.size() &&
           m_lefts.at(lastColumn + 1) + SpanColumn <= box.x() + box.width())
        ++lastColumn;
    int lastRow = row;
    while (lastRow + 1 < m_tops.size() && m_tops.at(lastRow + 1) + SpanRow <= box.y() + box.height())
        ++lastRow;
    // Column 2c holds the captions of design column c, column 2c + 1 its controls.
    m_grid->addWidget(control, row, 2 * column + 1, lastRow - row + 1, 2 * (lastColumn - column) + 1);
    if (stretching)
        m_grid->setColumnStretch(2 * column + 1, 1);
    if (caption.isEmpty())
        return nullptr;
    auto *label = new QLabel(caption, m_editor);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A tall control's caption stands level with its first line, one line high.
    const bool levelWithFirstLine = !centred && box.height() > TallerThanALine;
    if (levelWithFirstLine)
        label->setFixedHeight(LineHeight);
    else if (!centred)
        label->setFixedHeight(control->sizeHint().height()); // placed in its row as the control is
    m_grid->addWidget(label, row, 2 * column, lastRow - row + 1, 1,
                      levelWithFirstLine ? Qt::Alignment(Qt::AlignTop) : Qt::Alignment());
    return label;
}

bool EditorGrid::readsBefore(const QRect &a, const QRect &b)
{
    return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
}
