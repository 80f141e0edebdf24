#include "ebooks/FullTextIndexer.h"
#include "ebooks/FullTextIndex.h"

#include <QMetaObject>
#include <QSet>

namespace ebooks {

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
    }
    m_wake.notify_all();
}

bool FullTextIndexer::busy() const
{
    std::lock_guard lock(m_mutex);
    return m_wanted || m_running;
}

void FullTextIndexer::run()
{
    FullTextIndex index(m_connection, true);
    for (;;) {
        bool rebuild = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
            if (m_stopping)
                return;
            m_wanted = false;
            rebuild = std::exchange(m_rebuild, false);
            m_running = true;
        }
        try {
            if (rebuild)
                index.clear();
            index.repair();
            QSet<qint64> tried; // one that changed under us is not tried again and again
            for (QList<qint64> batch = index.pending(20); !batch.isEmpty(); batch = index.pending(20)) {
                bool progressed = false;
                for (const qint64 id : batch) {
                    {
                        std::lock_guard lock(m_mutex);
                        if (m_stopping)
                            return;
                    }
                    if (tried.contains(id))
                        continue;
                    tried.insert(id);
                    progressed = true;
                    (void)index.indexAttachment(id); // a file without text is recorded and left
                }
                if (!progressed)
                    break;
            }
        } catch (...) {
            // The catalogue was busy or closed under us: the next request resumes where this stopped.
        }
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        QMetaObject::invokeMethod(this, &FullTextIndexer::finished, Qt::QueuedConnection);
    }
}

} // namespace ebooks
