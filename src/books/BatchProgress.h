#pragma once
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>

// What a batch import or export on its worker tells the window, and the window's request to stop.
// Shared by the two threads: every field is atomic or behind the mutex.
class BatchProgress {
public:
    std::atomic<int> filesTotal{0};
    std::atomic<int> filesDone{0};
    std::atomic<qint64> bytesTotal{0};
    std::atomic<qint64> bytesDone{0};

    void setCurrent(const QString &name)
    {
        std::lock_guard guard(m_mutex);
        m_current = name;
    }
    QString current() const
    {
        std::lock_guard guard(m_mutex);
        return m_current;
    }

    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

private:
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    QString m_current;
};
