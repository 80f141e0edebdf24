#pragma once
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <mutex>
#include <thread>

class FDConnection;

namespace ebooks {
class FullTextIndex;

// Builds the full-text index in the background: after an attachment is added, at the login (an
// interrupted build resumes) and after a restore. The text is extracted in the child that reads
// files (EbookText.h), waited for on a thread of its own; the connection is held only to read a
// file and to store its text. Destroying it, or a pause, kills a file's reading under way, so it
// never outlasts the program by more than a moment. A closed connection is left
// closed: a run cut short by a close (a restore, a compaction, a change of the database password)
// goes on once the program has opened the connection again. Destroy it before the connection.
class FullTextIndexer : public QObject {
    Q_OBJECT
public:
    explicit FullTextIndexer(FDConnection &connection, QObject *parent = nullptr);
    ~FullTextIndexer() override;

    // Asks for a run over whatever is not indexed yet (several requests make one run).
    void schedule();
    // Asks for the index to be emptied and built again; rebuilt() tells when it is done.
    void rebuild();
    // Asks for the index's segments to be merged once the pending files are in (after a compaction).
    void optimize();
    bool busy() const;
    bool rebuilding() const;

    // While one lives, the indexer starts no step on the connection: hold one around work that
    // closes the connection or replaces its file. A step under way when it is made finds the
    // connection closed and stores nothing; what was left resumes when the last pause ends.
    class Pause {
    public:
        explicit Pause(FullTextIndexer *indexer);
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        QPointer<FullTextIndexer> m_indexer;
    };

    // The indexer that belongs to `owner`, the main window (made on first use, destroyed with it).
    static FullTextIndexer *of(QObject *owner, FDConnection &connection);
    // Ends the indexer of `owner` now, if it has one, killing a file's reading under way: the window
    // closed, and nothing of its work may outlive it (whatever keeps the program running a moment
    // longer). What was left resumes at the next login.
    static void end(QObject *owner);

Q_SIGNALS:
    void finished(); // a run ended, on the owner's thread
    void rebuilt();  // a rebuild asked for is complete, on the owner's thread

private:
    enum class Outcome { Done, Cut, Failed };
    void run();
    // `rebuild` is set back once the index was emptied.
    Outcome runOnce(FullTextIndex &index, bool &rebuild, bool optimize);
    bool interrupted() const; // stopping or paused

    FDConnection &m_connection;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_rebuild = false;
    bool m_rebuildToReport = false;
    bool m_optimize = false;
    bool m_running = false;
    bool m_stopping = false;
    bool m_waitForOpen = false; // the last run found the connection closed
    int m_pauses = 0;
    std::thread m_thread;
};

} // namespace ebooks
