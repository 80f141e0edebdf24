#pragma once
#include "platform/Result.h"

#include <QList>
#include <QMap>
#include <functional>
#include <QString>

class FDConnection;

// The full-text index of the attached e-books (by their content or else their name, readingKind), inside the
// catalogue itself (so it is encrypted with it and travels with every copy and backup). Two tables, made on
// first use:
//   fulltext        FTS4 over the tokens of each file (see FullTextTokens), keyed by the
//                   attachment's Id, with the file's text kept beside them for snippets
//   fulltext_files  one row per attachment looked at: indexed (1) or without readable text (0)
//   fulltext_cut    made when first needed: the attachments whose text a limit cut short (of
//                   time, memory or length), with why; they are indexed as far as they were read
// Attachments without a row are still to do, so an interrupted build resumes where it stopped.
// A trigger on htfujian forgets an attachment when it is deleted, whichever command deletes it.
namespace ebooks {

class FullTextIndex {
public:
    // With `leaveClosed`, a closed connection (a restore or a password change under way) is not
    // opened again: nothing is read or written until it is open.
    explicit FullTextIndex(FDConnection &connection, bool leaveClosed = false)
        : m_connection(connection), m_leaveClosed(leaveClosed)
    {
    }

    static bool exists(FDConnection &connection);
    void ensureTables();

    // Brings the bookkeeping in line with the attachments after a restore, a compaction or a
    // change by an older program: rows of attachments that are gone are dropped, and an index
    // that lost its text (not the same count as indexed files) starts again. True when it did.
    bool repair();

    // Up to `limit` attachments still to look at, in the order they were added: every attachment,
    // since a book may be saved under any name (one whose name and start show no book costs the
    // read of its start).
    QList<qint64> pending(int limit);
    // Reads, extracts and stores one attachment. The text is extracted without holding the
    // connection, in the child that reads files (EbookText.h). A file without readable text is
    // recorded as such (and is not a failure). Nothing is stored when the attachment changed or
    // went away meanwhile, or when `stopped` (asked several times a second) says to stop, which
    // ends the extraction at once.
    Result<void> indexAttachment(qint64 attachmentId, const std::function<bool()> &stopped = {});
    // The attachments indexed only in part, with the reason each was cut short.
    QMap<qint64, QString> cutShort();
    // Why attachment `attachmentId` is indexed only in part; empty when it is not (or not yet).
    QString cutReason(qint64 attachmentId);
    // Indexes every pending attachment; returns how many were looked at.
    int indexPending();
    // Empties the index: every attachment is to do again.
    void clear();
    // Merges the index's segments (after a compaction).
    void optimize();

    struct Hit {
        qint64 attachmentId = 0;
        qint64 bookId = 0;
    };
    // Attachments whose text holds every typed word (books' order, then attachments').
    QList<Hit> search(const QString &typed);

    // Makes the snippet function known to the connection's current handle; call before a
    // statement that uses snippetColumn().
    void prepareStatements();
    // Statement parts for the book list, with `?N` the match expression of the typed words and
    // `?M` the typed text: books whose indexed files hold the words, and the snippet of the
    // first hit. The book's key is `bookKey` ("a.Id").
    static QString bookCondition(const QString &bookKey, int matchParameter);
    static QString snippetColumn(const QString &bookKey, int matchParameter, int typedParameter);

private:
    bool closedForUs() const;

    FDConnection &m_connection;
    bool m_leaveClosed;
};

// About sixty characters of `body` around the first place where one of the typed words occurs,
// on one line; empty when none occurs.
QString snippet(const QString &body, const QString &typed);

} // namespace ebooks
