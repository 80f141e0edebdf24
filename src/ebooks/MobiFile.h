#pragma once
#include "ebooks/EbookFile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

// MOBI and AZW3 (KF8) files through libmobi: a Palm database whose first record heads the book
// (MOBI header, EXTH details), followed by the compressed text records and the pictures. libmobi
// takes the whole file into memory, so a file is refused above `MaxMobiBytes`; a book protected by
// DRM gives its details and cover but no text.
namespace ebooks::mobi {

inline constexpr qint64 MaxMobiBytes = 256LL * 1024 * 1024;

// The cover (the EXTH cover picture, else its thumbnail) and the author, publisher and
// description. The cover is null when the book names none that can be read.
Result<Inspection> inspect(const QString &path);
Result<Inspection> inspectBytes(const QByteArray &bytes);

// The text of the book without its markup, at most `MaxTextChars`.
Result<QString> text(const QString &path);
Result<QString> textOf(const QByteArray &bytes);

} // namespace ebooks::mobi
