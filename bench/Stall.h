#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace bench {

// The longest gap between two ticks of a 10 ms timer on the window's thread: how long the window
// went without painting or answering while a command ran.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_sinceTick.nsecsElapsed() / 1e9);
            m_sinceTick.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start(10);
    }
    // The longest gap in seconds, the one still open included.
    double stop()
    {
        m_timer.stop();
        return qMax(m_longest, m_sinceTick.nsecsElapsed() / 1e9);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

} // namespace bench
