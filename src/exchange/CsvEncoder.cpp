#include "exchange/CsvEncoder.h"

#include <QString>
#include <QtEndian>
#include <atomic>
#include <cstdint>

namespace exchange {
namespace {

// GB18030 bytes of every BMP character that has been written, filled from ICU on first use, so
// the export asks ICU once per distinct character instead of converting every line. An entry
// holds the two or four bytes from the lowest; the second byte tells the length (0x30 to 0x39
// only in four-byte forms). 0: not looked up yet. Every thread stores the same value, so relaxed
// atomics are enough.
std::atomic<std::uint32_t> gbOfBmp[0x10000];

bool isFourByteForm(std::uint32_t packed)
{
    const std::uint32_t second = (packed >> 8) & 0xff;
    return second >= 0x30 && second <= 0x39;
}

} // namespace

char *CsvEncoder::bmp(char *out, char16_t c)
{
    std::uint32_t packed = gbOfBmp[c].load(std::memory_order_relaxed);
    if (packed == 0) {
        char bytes[8];
        const int written = icu(bytes, &c, 1);
        if (written == 2 && !isFourByteForm(std::uint32_t(uchar(bytes[1])) << 8))
            packed = uchar(bytes[0]) | std::uint32_t(uchar(bytes[1])) << 8;
        else if (written == 4 && isFourByteForm(std::uint32_t(uchar(bytes[1])) << 8))
            packed = uchar(bytes[0]) | std::uint32_t(uchar(bytes[1])) << 8 |
                     std::uint32_t(uchar(bytes[2])) << 16 | std::uint32_t(uchar(bytes[3])) << 24;
        if (packed == 0) { // a form the table cannot hold: taken from ICU each time
            std::memcpy(out, bytes, size_t(written));
            return out + written;
        }
        gbOfBmp[c].store(packed, std::memory_order_relaxed);
    }
    const std::uint32_t little = qToLittleEndian(packed);
    std::memcpy(out, &little, 4);
    return out + (isFourByteForm(packed) ? 4 : 2);
}

int CsvEncoder::icu(char *out, const char16_t *units, int count)
{
    if (!m_converter)
        m_converter = openGb18030();
    ucnv_resetFromUnicode(m_converter.get());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        ucnv_fromUChars(m_converter.get(), out, 4, reinterpret_cast<const UChar *>(units), count, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        throw DataError(QStringLiteral("GB18030 编码失败：%1").arg(QString::fromLatin1(u_errorName(status))));
    return written;
}

} // namespace exchange
