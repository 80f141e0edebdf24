#pragma once
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;

// The editors above the main window's lists. Each control has a box in the design (its place and
// size at the design size of the window), with a right-aligned caption to its left. The boxes give
// a grid, not positions: each left edge starts a column of captions and a column of controls, each
// top a row, and a control that reaches well into the columns or rows after its own spans them. So
// the editor keeps the design's order and grouping, stretches with the window and follows the
// screen's scale; below its least size the window's scroll bars take over.
class EditorGrid {
public:
    // `boxes`: every box that will be placed, so that the columns and rows are known first.
    EditorGrid(QWidget *editor, const QList<QRect> &boxes);

    // Places `control` at the grid cell of `box`, with `caption` to its left unless empty (level with
    // the control's first line, or with its middle when `centred`). The columns of a `stretching`
    // control share the width the window has beyond the least.
    QLabel *place(QWidget *control, const QRect &box, const QString &caption = {}, bool stretching = false,
                  bool centred = false);

    // The design's boxes in reading order: row by row, left to right.
    static bool readsBefore(const QRect &a, const QRect &b);

private:
    int columnOf(int x) const;
    int rowOf(int y) const;

    QWidget *m_editor;
    QGridLayout *m_grid;
    QList<int> m_lefts;
    QList<int> m_tops;
};

namespace placement {

template<class T>
T *make(QWidget *parent, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace placement
