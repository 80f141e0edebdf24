#pragma once
#include "ebooks/EbookFile.h"
#include "platform/Result.h"

#include <QString>

class QIODevice;

// DjVu files (scans) through DjVuLibre's decoder: the cover is page 1 rendered, the details are the
// document's metadata annotations (author, publisher, description or subject), the text is the
// hidden text layer a recognizer left, where there is one.
namespace ebooks::djvu {

// The cover is null when page 1 cannot be rendered.
Result<Inspection> inspect(const QString &path);
// The same from a device, handed to the decoder block by block.
Result<Inspection> inspect(QIODevice &device);

// The text layer of every page, in page order, at most `MaxTextChars`; empty when the scan has
// none.
Result<QString> text(const QString &path);
// The same from a device not opened yet, handed to the decoder block by block.
Result<QString> text(QIODevice &device);

} // namespace ebooks::djvu
