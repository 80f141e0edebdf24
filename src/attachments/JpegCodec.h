#pragma once
#include "platform/Result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// JPEG coding through libjpeg (libjpeg-turbo). Pictures that are reduced anyway are decoded at a
// reduced scale in the DCT domain, so a large photo is never expanded to its full size first.
// Every failure comes back as a message; libjpeg never ends the program.
namespace JpegCodec {

// Largest picture we decode or encode: 100 megapixels are already 400 MB at four bytes a pixel.
inline constexpr qint64 MaxPixels = 100'000'000;
// Largest width or height a JPEG file can hold.
inline constexpr int MaxDimension = 65500;
// Working memory libjpeg may take for one picture (progressive files keep all coefficients).
inline constexpr long MaxDecoderMemory = 1024L * 1024 * 1024;

// Most scans we decode. A progressive JPEG may split its picture into many scans, and each one is
// a pass over the whole picture: a 2 MB file of 20,000 tiny scans takes minutes. Encoders write
// about ten; no honest file comes near this.
inline constexpr int MaxScans = 500;

// The scans of a JPEG, counted by walking its segments (not decoding them); counting stops once it
// passes `limit`.
int countScans(const QByteArray &data, int limit = MaxScans);

struct Decoded {
    QImage image;     // QImage::Format_RGBX8888
    QSize sourceSize; // size written in the file
    int scaleNum = 8; // decoded at scaleNum/8 of sourceSize (each side rounded up)
};

// The smallest scale M/8 (M = 1..8) at which `source` decodes to at least `target` in both
// directions; 8 when even the full size is smaller than the target or the target is not valid.
int chooseScale(QSize source, QSize target);

// `source` itself when it fits inside `box`; otherwise the largest size of its proportions that
// fits (each side rounded to the nearest pixel, at least one). A picture is never enlarged.
QSize fitInside(QSize source, QSize box);

// Decodes a JPEG held in memory: grayscale, YCbCr, RGB, CMYK and YCCK (Adobe inverted CMYK is
// recognised by its marker), baseline or progressive. With a valid `atLeast` the picture is
// decoded at chooseScale(source, atLeast), lowered further only if it would exceed MaxPixels.
// A file that ends early, or whose picture data is cut short or cannot be decoded, counts as
// damaged instead of being padded with grey.
Result<Decoded> decode(const QByteArray &data, QSize atLeast = QSize());
// As decode, at the least scale that still covers fitInside(source size, box): the size the
// picture is reduced to afterwards, which is known only once the file's header is read.
Result<Decoded> decodeToFit(const QByteArray &data, QSize box);

// Encodes a picture as a baseline colour JPEG at the given quality (1..100).
Result<QByteArray> encode(const QImage &image, int quality);

} // namespace JpegCodec
