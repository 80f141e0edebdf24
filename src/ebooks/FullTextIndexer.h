#pragma once
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <thread>

class FDConnection;

namespace ebooks {

// Builds the full-text index in the background: after an attachment is added, at the start (an
// interrupted build resumes) and after a restore. The text is extracted on a thread of its own;
// the connection is held only to read a file and to store its text, and a closed connection is
// left closed. Destroy it before the connection.
class FullTextIndexer : public QObject {
    Q_OBJECT
public:
    explicit FullTextIndexer(FDConnection &connection, QObject *parent = nullptr);
    ~FullTextIndexer() override;

    // Asks for a run over whatever is not indexed yet (several requests make one run).
    void schedule();
    // Asks for the index to be emptied and built again.
    void rebuild();
    bool busy() const;

    // The indexer that belongs to `owner` (made on first use, destroyed with it).
    static FullTextIndexer *of(QObject *owner, FDConnection &connection);

Q_SIGNALS:
    void finished(); // a run ended, on the owner's thread

private:
    void run();

    FDConnection &m_connection;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_rebuild = false;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace ebooks
