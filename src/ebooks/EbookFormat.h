#pragma once
#include <QString>

// What an e-book file is, judged by its first bytes rather than by its name: a renamed or
// misnamed file is still recognised, and a file named like a book that is not one is told apart.
namespace ebooks {

enum class Format { Unknown, Pdf, Epub, Text, Mobi, Djvu, Fb2 };

// PDF ("%PDF-" near the start), EPUB (a zip whose first entry is "mimetype", or a zip named
// ".epub"), MOBI/AZW3 ("BOOKMOBI" at offset 60), DJVU ("AT&TFORM"), FB2 (an XML
// document whose root element is FictionBook), plain text (a name ending in ".txt" whose start
// holds no NUL byte: text is recognised by name, or every file would be a book). Unknown when the
// file cannot be read or is none of these.
Format detectFormat(const QString &path);
// The same from the first bytes of a file (at least 4 KiB where the file has them) and its name.
Format detectFormat(const QByteArray &head, const QString &fileName);

// Whether the name's ending is one of the e-book kinds above (any letter case): such a file is
// taken as a book even when its content is damaged.
bool hasEbookSuffix(const QString &fileName);

// The usual ending of a format, without the dot ("pdf", "epub", "txt", "mobi", "djvu", "fb2").
QString suffixOf(Format format);

inline constexpr qint64 FormatHeadBytes = 4096;

} // namespace ebooks
