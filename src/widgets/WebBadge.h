#pragma once
#include <QLabel>

// The 70 x 70 badge of the maker's site. There is no embedded browser: a click opens the page in
// the user's browser.
class WebBadge : public QLabel {
    Q_OBJECT
public:
    explicit WebBadge(QWidget *parent = nullptr);
    void Navigate(const QString &path); // a path on the maker's site, e.g. "/17.htm"
    QString address() const { return m_address; }
    // Its size is fixed, so its height never follows its width. Saying so spares the window around it
    // from laying out by preferred heights instead of least ones, which made the pages scroll on a
    // short screen with room to spare.
    bool hasHeightForWidth() const override { return false; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_address;
};

class QStatusBar;
// A status bar with the four panes RzStatusPane1..4 (70, 80 and 120 pixels, the fourth the rest).
// A pane is never narrower than its text: where the window is too narrow for those widths, the
// panes give way down to their texts, so the version in the last pane is always whole.
QStatusBar *createStatusPanes(QWidget *parent);
// One pane of such a bar, `preferred` pixels wide where there is room (0: its text's width).
QLabel *addStatusPane(QStatusBar *bar, const QString &name, int preferred, int stretch = 0);
// Fills the panes with the maker's name, contact, site and the version.
void fillStatusPanes(QWidget *window);
