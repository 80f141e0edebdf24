#include "ebooks/FullTextIndexer.h"
#include "ebooks/EbookFile.h"
#include "ebooks/FullTextIndex.h"
#include "platform/FDConnection.h"

#include <QMetaObject>
#include <QSet>
#include <chrono>

namespace ebooks {
namespace {
// How often a run cut short by a closed connection looks whether the program opened it again.
constexpr std::chrono::seconds ReopenPoll{1};

// A catalogue gets its index once it holds a file whose text can be indexed: until then it stays
// exactly as an older program left it.
bool holdsIndexableFile(FDConnection &connection)
{
    return !connection
                .ExecSQLScalar(QStringLiteral("select 1 from htfujian where %1 limit 1")
                                   .arg(ebooks::readableNameCondition()))
                .isNull();
}
} // namespace

FullTextIndexer::FullTextIndexer(FDConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("fullTextIndexer"));
    m_thread = std::thread([this] { run(); });
}

FullTextIndexer::~FullTextIndexer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

FullTextIndexer *FullTextIndexer::of(QObject *owner, FDConnection &connection)
{
    auto *indexer =
        owner->findChild<FullTextIndexer *>(QStringLiteral("fullTextIndexer"), Qt::FindDirectChildrenOnly);
    return indexer ? indexer : new FullTextIndexer(connection, owner);
}

void FullTextIndexer::end(QObject *owner)
{
    delete owner->findChild<FullTextIndexer *>(QStringLiteral("fullTextIndexer"), Qt::FindDirectChildrenOnly);
}

void FullTextIndexer::schedule()
{
    {
        std::lock_guard lock(m_mutex);
        m_wanted = true;
    }
    m_wake.notify_all();
}

void FullTextIndexer::rebuild()
{
    {
        std::lock_guard lock(m_mutex);
        m_wanted = true;
        m_rebuild = true;
        m_rebuildToReport = true;
    }
    m_wake.notify_all();
}

void FullTextIndexer::optimize()
{
    {
        std::lock_guard lock(m_mutex);
        m_wanted = true;
        m_optimize = true;
    }
    m_wake.notify_all();
}

bool FullTextIndexer::busy() const
{
    std::lock_guard lock(m_mutex);
    return m_wanted || m_running;
}

bool FullTextIndexer::rebuilding() const
{
    std::lock_guard lock(m_mutex);
    return m_rebuildToReport;
}

FullTextIndexer::Pause::Pause(FullTextIndexer *indexer) : m_indexer(indexer)
{
    if (!indexer)
        return;
    std::lock_guard lock(indexer->m_mutex);
    ++indexer->m_pauses;
}

FullTextIndexer::Pause::~Pause()
{
    if (!m_indexer)
        return;
    {
        std::lock_guard lock(m_indexer->m_mutex);
        --m_indexer->m_pauses;
    }
    m_indexer->m_wake.notify_all();
}

bool FullTextIndexer::interrupted() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping || m_pauses > 0;
}

// One pass: the repair, every pending file, then the merge if asked. Cut when the connection is
// closed, the program stops or a pause begins; Failed when the catalogue refused a statement
// (busy, or a full disk): the next request resumes where this stopped.
FullTextIndexer::Outcome FullTextIndexer::runOnce(FullTextIndex &index, bool &rebuild, bool optimize)
{
    // The connection's own state, read without opening it.
    const auto open = [this] { return m_connection.Connected(); };
    try {
        {
            auto guard = m_connection.lock();
            if (interrupted() || !open())
                return Outcome::Cut;
            if (!FullTextIndex::exists(m_connection) && !holdsIndexableFile(m_connection))
                return Outcome::Done;
        }
        if (rebuild) {
            auto guard = m_connection.lock(); // emptied for sure, or left for the next run
            if (!open())
                return Outcome::Cut;
            index.clear();
            rebuild = false; // what is left is pending like any file
        }
        index.repair();
        QSet<qint64> tried; // one that changed under us is not tried again and again
        for (QList<qint64> batch = index.pending(20); !batch.isEmpty(); batch = index.pending(20)) {
            bool progressed = false;
            for (const qint64 id : batch) {
                if (interrupted())
                    return Outcome::Cut;
                if (tried.contains(id))
                    continue;
                tried.insert(id);
                progressed = true;
                // A file without text is recorded and left; a stop or a pause ends the file's
                // reading at once, and it is read again from its start by a later run.
                (void)index.indexAttachment(id, [this] { return interrupted(); });
            }
            if (!progressed)
                break;
        }
        auto guard = m_connection.lock(); // the merge must not open a connection closed meanwhile
        if (interrupted() || !open())
            return Outcome::Cut;
        if (optimize)
            index.optimize();
    } catch (...) {
        return open() ? Outcome::Failed : Outcome::Cut;
    }
    return Outcome::Done;
}

void FullTextIndexer::run()
{
    FullTextIndex index(m_connection, true);
    for (;;) {
        bool rebuild = false;
        bool optimize = false;
        {
            std::unique_lock lock(m_mutex);
            const auto due = [this] { return m_stopping || (m_wanted && m_pauses == 0); };
            if (m_waitForOpen)
                m_wake.wait_for(lock, ReopenPoll, [this] { return m_stopping; });
            m_wake.wait(lock, due);
            if (m_stopping)
                return;
            m_wanted = false;
            rebuild = std::exchange(m_rebuild, false);
            optimize = std::exchange(m_optimize, false);
            m_running = true;
        }
        const Outcome outcome = runOnce(index, rebuild, optimize);
        bool reportRebuild = false;
        bool quietPoll = false; // a look while the connection is still closed tells nobody
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
            quietPoll = m_waitForOpen && outcome == Outcome::Cut;
            m_waitForOpen = outcome == Outcome::Cut;
            if (outcome == Outcome::Cut) {
                // Whatever was asked is still to do (an emptied index is simply pending again).
                m_wanted = true;
                m_rebuild = m_rebuild || rebuild;
                m_optimize = m_optimize || optimize;
            } else if (outcome == Outcome::Done && m_rebuildToReport && !m_rebuild) {
                m_rebuildToReport = false;
                reportRebuild = true;
            }
        }
        if (!quietPoll)
            QMetaObject::invokeMethod(this, &FullTextIndexer::finished, Qt::QueuedConnection);
        if (reportRebuild)
            QMetaObject::invokeMethod(this, &FullTextIndexer::rebuilt, Qt::QueuedConnection);
    }
}

} // namespace ebooks
