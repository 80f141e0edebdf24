#pragma once
#include "ebooks/EbookFile.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The kind of an e-book by what the file holds, not by its name: a book saved under a wrong or
// missing ending is still found, and a file named .pdf that is something else is not taken for one.
namespace ebooks {

// How much of a file's start decides its kind.
inline constexpr qint64 FormatHeadBytes = 64 * 1024;

// PDF ("%PDF-" near the start), EPUB (a zip whose first member is "mimetype" naming
// application/epub+zip, or that holds META-INF/container.xml), MOBI/AZW3 ("BOOKMOBI" at offset 60), DJVU
// ("AT&TFORM"), FB2 (XML whose root element is FictionBook), plain text (no control characters but line
// breaks, tabs and form feeds, and a byte-order mark or valid UTF-8 or GB18030); anything else is
// Kind::Other.
Kind detectFormat(const QString &path);
// The same from a device open for reading; its position is left where it was.
Kind detectFormat(QIODevice &device);
// The same from the first `FormatHeadBytes` (or all) of a file.
Kind detectFormatOfHead(const QByteArray &head);

// For gathering the books of a folder: the kind by detectFormat(), except that plain text counts
// only under a ".txt" name (else every note and list would be taken for a book), and a zip named
// ".epub" is an EPUB even when its start is damaged.
Kind bookFormat(const QByteArray &head, const QString &fileName);
Kind bookFormat(const QString &path);
// Whether the name ends like an e-book (kindOf): such a file is a book even when damaged.
bool hasEbookSuffix(const QString &fileName);

// The kind a file is read as for its cover, details and text: the e-book kind its content shows, so
// that a book saved under another name is still read; else the kind its name says, so that a damaged
// book is read as what it claims to be and fails with a reason (and plain text counts only under a
// text name, as for bookFormat).
Kind readingKind(const QByteArray &head, const QString &fileName);
Kind readingKind(const QString &path);
// The same of the open file `fd`, read from its start whatever its position.
Kind readingKind(int fd, const QString &fileName);

} // namespace ebooks
