#pragma once
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <exception>
#include <mutex>

// What a long job on a worker thread (a copy, a rebuild of the file, an import) tells the window
// about itself, and the window's request to stop it. Shared by the two threads: every field is
// atomic or behind the mutex.
class JobProgress {
public:
    void setTotal(qint64 bytes) { m_total = bytes; }
    void setDone(qint64 bytes) { m_done = bytes; }
    qint64 total() const { return m_total; } // 0: unknown, the window shows a busy indicator
    qint64 done() const { return m_done; }

    // What the window says is being done, in place of the label it was opened with (empty: that
    // label). A job of several steps or files names the one at hand.
    void setLabel(const QString &label)
    {
        std::lock_guard guard(m_labelMutex);
        m_label = label;
    }
    QString label() const
    {
        std::lock_guard guard(m_labelMutex);
        return m_label;
    }

    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

private:
    std::atomic<qint64> m_total{0};
    std::atomic<qint64> m_done{0};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_labelMutex;
    QString m_label;
};

// Thrown by a job's own code, at a point where stopping is safe, once the user asked it to stop;
// whoever started the job undoes what it began (a transaction rolls back as it unwinds).
class JobCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// Where a job may stop: throws JobCancelled when asked to. Without a progress, never.
inline void stopIfCancelled(const JobProgress *progress)
{
    if (progress && progress->cancelled())
        throw JobCancelled();
}
