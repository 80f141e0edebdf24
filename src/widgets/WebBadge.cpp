/*
 * Makes a fixed-size clickable label that opens a page of the site named in Settings in the
 * system's browser, and a status bar of four named panes filled from Settings. Navigate only
 * stores the address and shows it as the tooltip; the click opens it later, so a badge with no
 * address ignores clicks. createStatusPanes gives each pane a fixed name, which is how
 * fillStatusPanes later finds the panes from any ancestor window.
 */
#include "widgets/WebBadge.h"
#include "platform/Shell.h"
#include "session/Settings.h"

#include <QMouseEvent>
#include <QStatusBar>
#include <QUrl>

WebBadge::WebBadge(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("WebBrowser1"));
    setFixedSize(70, 70);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QLabel { background: white; color: #1d3f7a; border: 1px solid #8aa4c8;"
                                 " font-weight: bold; }"));
    setText(QStringLiteral("墨屿\n官网"));
}

void WebBadge::Navigate(const QString &path)
{
    // The path is joined to the site as plain text: for example the site followed by "/17.htm".
    m_address = Settings::makerSite() + path;
    setToolTip(m_address);
}

void WebBadge::mouseReleaseEvent(QMouseEvent *event)
{
    // The page opens on release of the left button, and only once an address has been set.
    if (event->button() == Qt::LeftButton && !m_address.isEmpty())
        Shell::open(QUrl(m_address));
}

namespace {
// A pane that prefers its width but gives way down to its text, never below.
class StatusPane : public QLabel {
public:
    StatusPane(int preferred, QWidget *parent) : QLabel(parent), m_preferred(preferred) {}
    QSize sizeHint() const override
    {
        const QSize text = QLabel::sizeHint();
        // The width is the larger of the preferred width and the text's width, so the text is
        // never cut; the height is the text's own.
        return {qMax(m_preferred, text.width()), text.height()};
    }

private:
    int m_preferred;
};
} // namespace

QLabel *addStatusPane(QStatusBar *bar, const QString &name, int preferred, int stretch)
{
    auto *pane = new StatusPane(preferred, bar);
    pane->setObjectName(name);
    pane->setFrameShape(QFrame::StyledPanel);
    bar->addWidget(pane, stretch);
    return pane;
}

QStatusBar *createStatusPanes(QWidget *parent)
{
    auto *bar = new QStatusBar(parent);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    const int widths[] = {70, 80, 120, 0};
    for (int i = 0; i < 4; ++i)
        addStatusPane(bar, QStringLiteral("RzStatusPane%1").arg(i + 1), widths[i], widths[i] ? 0 : 1);
    return bar;
}

void fillStatusPanes(QWidget *window)
{
    const QString texts[] = {Settings::makerName(), Settings::makerContact(),
                             QUrl(Settings::makerSite()).host(), Settings::versionText()};
    for (int i = 0; i < 4; ++i)
        if (auto *pane = window->findChild<QLabel *>(QStringLiteral("RzStatusPane%1").arg(i + 1))) {
            pane->setText(texts[i]);
            pane->setToolTip(texts[i]);
        }
}
