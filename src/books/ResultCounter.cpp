/*
 * Counts a query's open result in key slices, one slice per event-loop turn, each turn scheduling
 * the next with a zero-delay timer until BookStore finds no further slice end. The statement and
 * parameter values captured at construction are compared on every turn, and every ending deletes
 * the counter.
 */
#include "books/ResultCounter.h"
#include "books/BookStore.h"
#include "platform/DataError.h"
#include "platform/FDQuery.h"

#include <QTimer>
#include <limits>

ResultCounter::ResultCounter(FDQuery *query, Done done, Failed failed, QObject *parent)
    : QObject(parent), m_query(query), m_statement(query->SQL.Text()), m_values(query->Params),
      m_done(std::move(done)), m_failed(std::move(failed)), m_after(std::numeric_limits<qint64>::min())
{
    QTimer::singleShot(0, this, [this] { countSlice(); });
}

bool ResultCounter::sameResult() const
{
    return m_query && m_query->Active() && m_query->SQL.Text() == m_statement && m_query->Params == m_values;
}

void ResultCounter::fail(const QString &message)
{
    // deleteLater acts only once control is back in the event loop, so the callback still runs
    // with this object intact.
    deleteLater();
    m_failed(message);
}

void ResultCounter::countSlice()
{
    if (!sameResult()) {
        deleteLater();
        return;
    }
    try {
        const std::optional<qint64> end = BookStore::sliceEnd(*m_query->Connection(), m_after, SliceBooks);
        if (!end) {
            deleteLater();
            m_done(m_count);
            return;
        }
        m_count += BookStore::resultCount(*m_query, m_after, *end);
        m_after = *end;
    } catch (const DataError &error) {
        fail(error.message());
        return;
    }
    QTimer::singleShot(0, this, [this] { countSlice(); });
}
