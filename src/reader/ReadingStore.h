#pragma once
#include <QList>
#include <QString>
#include <optional>

class FDConnection;

// Where each account stopped in each stored book, and its bookmarks, kept in the catalogue so that
// they are encrypted with the rest. A place is a number whose meaning the book's kind gives: a
// PDF's page, an EPUB's chapter, the byte where a text file's shown part starts.
namespace reader {

// Creates the two tables when the file has none yet, with the trigger that forgets a deleted file's
// rows; a file that has them all is not written to.
void ensureTables(FDConnection &connection);

std::optional<qint64> position(FDConnection &connection, int account, qint64 attachment);
void savePosition(FDConnection &connection, int account, qint64 attachment, qint64 place);

struct Bookmark {
    qint64 id = 0;
    qint64 place = 0;
    QString note;
};
// In the order of their places in the book.
QList<Bookmark> bookmarks(FDConnection &connection, int account, qint64 attachment);
qint64 addBookmark(FDConnection &connection, int account, qint64 attachment, qint64 place,
                   const QString &note);
// Only a bookmark of this account is removed.
void removeBookmark(FDConnection &connection, int account, qint64 bookmark);

} // namespace reader
