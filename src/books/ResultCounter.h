#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>

class FDQuery;

// Counts the books of a list query's open result (a statement over htxx with the book key "Id" in
// its result) a slice of books at a time, one slice per turn of the event loop: 100,000 books are
// counted without holding up the window for the whole scan. Once another result is opened on the
// query, or it is closed, the count stops without a result. The counter deletes itself when done.
class ResultCounter : public QObject {
public:
    static constexpr int SliceBooks = 10'000;
    using Done = std::function<void(int count)>;
    using Failed = std::function<void(const QString &message)>;

    // Starts at the next turn of the event loop.
    ResultCounter(FDQuery *query, Done done, Failed failed, QObject *parent);

private:
    void countSlice();
    bool sameResult() const;
    void fail(const QString &message);

    QPointer<FDQuery> m_query;
    QString m_statement;
    QVariantList m_values;
    Done m_done;
    Failed m_failed;
    qint64 m_after; // books with keys up to here are counted
    int m_count = 0;
};
