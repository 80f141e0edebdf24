#pragma once
#include "books/BatchProgress.h"

#include <QList>
#include <QString>
#include <QVariantList>

class FDConnection;

// Writes stored files of books into a folder the user picked, one file per attachment named
// "书名 - 作者.ext" (characters a file system refuses replaced), optionally in subfolders named
// after the categories. A name already there gets " (2)", " (3)", ...: nothing is ever
// overwritten. Each value is streamed in chunks and the connection is held for one chunk at a time.
namespace BatchExport {

struct Item {
    qint64 fileId = 0;
    QString title;
    QString author;
    QString storedName; // the attachment's file name, for its ending
    QString folder;     // the subfolder below the target ('/'-separated), empty for none
    qint64 size = 0;
    int order = 0; // the book's place in the list it came from
};

// The attachments of the books of a list statement (whose key column is "Id") with its parameters,
// in the list's book order; the subfolders follow each book's category from the top.
QList<Item> itemsOfList(FDConnection &connection, const QString &listSql, const QVariantList &params,
                        bool subfolders);
// The attachments of the books of a category and of all categories below it (0: every category,
// and the books of none); the subfolders follow the categories below it.
QList<Item> itemsOfCategory(FDConnection &connection, int categoryId, bool subfolders);

// "书名 - 作者.ext" made safe as one file name; the stored name when the book has no title.
QString fileNameFor(const Item &item);

struct Failed {
    QString name;
    QString reason;
};
struct Report {
    int written = 0;
    qint64 bytes = 0;
    QList<Failed> failed;
    QStringList renamed; // names that were taken and got a number
    bool cancelled = false;
    QString stopped; // why it stopped before the end, when not by the user
    QString text() const;
};

Report run(FDConnection &connection, const QList<Item> &items, const QString &folder,
           BatchProgress *progress = nullptr);

} // namespace BatchExport
