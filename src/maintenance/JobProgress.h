#pragma once
#include <QtGlobal>
#include <atomic>

// What a long job on a worker thread (a copy, a rebuild of the file) tells the window about itself,
// and the window's request to stop it. Shared by the two threads, so every field is atomic.
class JobProgress {
public:
    void setTotal(qint64 bytes) { m_total = bytes; }
    void setDone(qint64 bytes) { m_done = bytes; }
    qint64 total() const { return m_total; } // 0: unknown, the window shows a busy indicator
    qint64 done() const { return m_done; }

    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

private:
    std::atomic<qint64> m_total{0};
    std::atomic<qint64> m_done{0};
    std::atomic<bool> m_cancelled{false};
};
