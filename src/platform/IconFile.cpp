#include "platform/IconFile.h"

#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

namespace IconFile {
namespace {

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// The picture as it appears on `size` x `size`: aspect kept, centred on transparency.
QImage fitted(const QImage &image, int size)
{
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    const QImage scaled = image.size() == QSize(size, size)
                              ? image
                              : image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    painter.end();
    return square;
}

} // namespace

QByteArray write(const QImage &source)
{
    if (source.isNull())
        return {};
    QImage image = source;
    if (image.width() > 256 || image.height() > 256)
        image = image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32); // straight alpha, as icons store it
    const int w = image.width();
    const int h = image.height();
    const int maskStride = ((w + 31) / 32) * 4; // 1 bit a pixel, rows padded to 32 bits
    const quint32 pixelBytes = quint32(w) * quint32(h) * 4;
    const quint32 maskBytes = quint32(maskStride) * quint32(h);
    const quint32 entryBytes = 40 + pixelBytes + maskBytes;

    QByteArray out;
    out.reserve(6 + 16 + int(entryBytes));
    // ICONDIR
    put16(out, 0); // reserved
    put16(out, 1); // type: icon
    put16(out, 1); // one image
    // ICONDIRENTRY
    out.append(char(w == 256 ? 0 : w));
    out.append(char(h == 256 ? 0 : h));
    out.append(char(0)); // no palette
    out.append(char(0)); // reserved
    put16(out, 1);       // planes
    put16(out, 32);      // bits a pixel
    put32(out, entryBytes);
    put32(out, 6 + 16); // the image follows the directory
    // BITMAPINFOHEADER; the height counts the colour rows and the mask rows
    put32(out, 40);
    put32(out, quint32(w));
    put32(out, quint32(h * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0); // BI_RGB
    put32(out, pixelBytes + maskBytes);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // Colour rows, bottom row first, as B G R A.
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(line[x])));
            out.append(char(qGreen(line[x])));
            out.append(char(qRed(line[x])));
            out.append(char(qAlpha(line[x])));
        }
    }
    // AND mask, bottom row first: a set bit is a transparent pixel.
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray row(maskStride, char(0));
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

QImage fallbackIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);
    // A sheet with its top right corner folded over.
    QPainterPath sheet;
    sheet.moveTo(6.5, 2.5);
    sheet.lineTo(19.5, 2.5);
    sheet.lineTo(26.5, 9.5);
    sheet.lineTo(26.5, 29.5);
    sheet.lineTo(6.5, 29.5);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(96, 96, 96), 1));
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);
    QPainterPath fold;
    fold.moveTo(19.5, 2.5);
    fold.lineTo(19.5, 9.5);
    fold.lineTo(26.5, 9.5);
    painter.setBrush(QColor(220, 220, 220));
    painter.drawPath(fold);
    painter.setPen(QPen(QColor(150, 150, 150), 1));
    for (int y = 14; y <= 25; y += 3)
        painter.drawLine(QPointF(10, y + 0.5), QPointF(23, y + 0.5));
    painter.end();
    return image;
}

QImage iconImage(const QIcon &icon, int size)
{
    if (icon.isNull())
        return fallbackIcon(size);
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    if (image.isNull())
        return fallbackIcon(size);
    return fitted(image, size);
}

} // namespace IconFile
