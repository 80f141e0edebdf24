#pragma once
#include "ebooks/EbookFile.h"
#include "platform/Result.h"

#include <QByteArray>

// PDF files through Poppler. A file Poppler cannot open, or that needs a password, is a failure
// with its reason; it is never a crash.
namespace ebooks::pdf {

// The first page rendered `CoverRenderSide` pixels on its longer side, and the Author and Subject.
// The cover is null when the first page cannot be rendered.
Result<Inspection> inspect(const QString &path);

// The text of every page, in page order, at most `MaxTextChars`.
Result<QString> text(const QByteArray &bytes);
// The same from the file at `path`, which Poppler reads as it needs.
Result<QString> textOfFile(const QString &path);

} // namespace ebooks::pdf
