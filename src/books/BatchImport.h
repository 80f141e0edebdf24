#pragma once
#include "books/BatchProgress.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class FDConnection;

// Brings a folder of e-books into the catalogue: every e-book file under it (by content, see
// ebooks::detectFormat, or by an e-book ending when its content is damaged) becomes a book with its
// file stored as an attachment; files of one base name in one folder make one book. A file whose
// content is already stored (FileHashes) is skipped, so a second run of the same folder adds
// nothing and one cut short goes on where it stopped. A file is read once when no stored file has
// its size (hashed as it is stored), and not at all when the import met it before unchanged and
// its content is still stored (SeenFiles). Each book is written in a transaction of its own, with
// the connection held for that book alone: the window's statements run between books. Runs on a
// worker thread; memory stays at one folder's list of names, the set of the stored files' sizes
// and one chunk of a file.
namespace BatchImport {

struct Options {
    int categoryId = 0;         // where the books go (0: the top level)
    bool mirrorFolders = false; // subfolders become categories (found or made) under it
    int userId = 0;             // who saved the books
    QDate today;                // their 收藏日期 and the date of the save
    // The preview of a file without a cover, by lower-case ending; the built-in icon otherwise.
    QHash<QString, QByteArray> icons;
    // After each book is committed, on the worker's thread.
    std::function<void(qint64 bookId)> bookAdded;
};

struct Refusal {
    QString path;
    QString reason;
};

struct Report {
    int booksAdded = 0;
    int filesStored = 0;
    int duplicates = 0;
    QList<Refusal> refused;     // not stored, and why
    QStringList withoutDetails; // stored, but nothing could be read inside: titled by the file's name
    QStringList duplicateLines; // "path：已在图书“title”中"
    bool cancelled = false;
    QString error;        // a fault of the database that stopped the import
    QString text() const; // the end report, one line per refused or undetailed file
};

Report run(FDConnection &connection, const QString &folder, const Options &options,
           BatchProgress *progress = nullptr);

// The 图书编号 of books made by the import. The catalogue's own numbering is that of the newest book
// whose number ends in digits: the same prefix and width, counting on from the highest number
// with that prefix. Without one: "DZ" and six digits from 000001. Never a number a book has.
class BookNumbers {
public:
    explicit BookNumbers(FDConnection &connection);
    QString next();

private:
    QString m_prefix;
    int m_width = 6;
    qint64 m_last = 0;
    QSet<QString> m_taken;
};

} // namespace BatchImport
