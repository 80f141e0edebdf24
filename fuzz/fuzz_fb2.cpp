// The FB2 reader: any bytes give details and a cover, or a text, or a failure with its message;
// nothing else, and never more text than the index keeps.
#include "FuzzSupport.h"
#include "ebooks/Fb2File.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = fuzz::bytes(data, size);
    QBuffer forDetails(&bytes);
    forDetails.open(QIODevice::ReadOnly);
    const Result<ebooks::Inspection> inspection = ebooks::fb2::inspect(forDetails);
    if (!inspection && inspection.error().isEmpty())
        fuzz::fail("a failure without a message");
    if (inspection && !inspection->cover.isNull() &&
        qint64(inspection->cover.width()) * inspection->cover.height() > ebooks::MaxCoverPixels)
        fuzz::fail("a cover larger than allowed");
    QBuffer forText(&bytes);
    forText.open(QIODevice::ReadOnly);
    const Result<QString> text = ebooks::fb2::text(forText);
    if (!text && text.error().isEmpty())
        fuzz::fail("a failure without a message");
    if (text && text->size() > ebooks::MaxTextChars)
        fuzz::fail("more text than the index keeps");
    return 0;
}
