#pragma once
#include "ebooks/EbookFile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <functional>

class QIODevice;

// PDF files through Poppler. A file Poppler cannot open, or that needs a password, is a failure
// with its reason; it is never a crash.
namespace ebooks::pdf {

// The first page rendered `CoverRenderSide` pixels on its longer side, and the Author and Subject,
// of the open `device`, which Poppler reads as it needs. The cover is null when the first page
// cannot be rendered.
Result<Inspection> inspect(QIODevice &device);

// The text of every page, in page order, one page at a time to `sink` until it returns false.
Result<void> streamText(QIODevice &device, const std::function<bool(const QString &)> &sink);

} // namespace ebooks::pdf
