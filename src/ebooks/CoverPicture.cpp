/*
 * Decodes a cover from memory. It checks the header's size first, with the product taken in 64
 * bits, so an oversized picture is refused before any pixel is decoded.
 */
#include "ebooks/CoverPicture.h"
#include "ebooks/EbookFile.h"

#include <QBuffer>
#include <QImageReader>

namespace ebooks {

Result<QImage> coverPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > MaxCoverPixels)
        return Failure(QStringLiteral("封面图片无法读取或太大"));
    // The shorter side goes to CoverRenderSide, and the picture is never enlarged.
    reader.setScaledSize(
        size.scaled(CoverRenderSide, CoverRenderSide, Qt::KeepAspectRatioByExpanding).boundedTo(size));
    QImage image = reader.read();
    if (image.isNull())
        return Failure(QStringLiteral("封面图片无法读取"));
    return image;
}

} // namespace ebooks
