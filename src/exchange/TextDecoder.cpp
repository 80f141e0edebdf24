#include "exchange/TextDecoder.h"

#include <algorithm>
#include <unicode/ucnv.h>

namespace exchange {
namespace {

// The most units a converter is handed at once, far inside its 32-bit lengths.
constexpr qsizetype converterSlice = qsizetype(1) << 24;

DataError converterFailed(const char *what, UErrorCode status)
{
    return DataError(QStringLiteral("GB18030 %1失败：%2")
                         .arg(QString::fromUtf8(what), QString::fromLatin1(u_errorName(status))));
}

QStringConverter::Encoding qtEncoding(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    default:
        return QStringConverter::Utf8;
    }
}

} // namespace

TextDecoder::TextDecoder(TextEncoding encoding)
    : m_encoding(encoding), m_first(qtEncoding(encoding), QStringConverter::Flag::Stateless),
      m_rest(qtEncoding(encoding),
             QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)
{
    if (encoding == TextEncoding::Gb18030)
        m_icu = openGb18030();
}

qsizetype TextDecoder::safeEnd(QByteArrayView bytes) const
{
    const qsizetype size = bytes.size();
    if (m_encoding != TextEncoding::Utf8) { // whole units, a high surrogate with the unit after it
        qsizetype end = size & ~qsizetype(1);
        if (end >= 2) {
            const bool little = m_encoding == TextEncoding::Utf16LE;
            const uchar high = uchar(bytes.at(little ? end - 1 : end - 2));
            if (high >= 0xD8 && high <= 0xDB)
                end -= 2;
        }
        return end;
    }
    // Before the last byte that starts a character of several bytes; continuation bytes alone are
    // looked back over only so far (a run of them is invalid however it is cut).
    for (qsizetype i = size - 1; i >= 0 && i >= size - 64; --i) {
        const uchar c = uchar(bytes.at(i));
        if (c < 0x80)
            return i + 1;
        if (c >= 0xC0)
            return i;
    }
    return size;
}

void TextDecoder::decode(QByteArrayView block, bool last, QString &text)
{
    if (!m_icu) {
        QByteArrayView bytes = block;
        if (!m_carry.isEmpty()) {
            m_carry.append(block);
            bytes = m_carry;
        }
        const qsizetype end = last ? bytes.size() : safeEnd(bytes);
        for (qsizetype done = 0; done < end;) {
            // Each slice but the last ends where a character may start, as the whole does.
            qsizetype slice = end - done;
            if (slice > converterSlice)
                slice = safeEnd(bytes.sliced(done, converterSlice));
            if (slice <= 0)
                slice = std::min(converterSlice, end - done);
            if (slice == 1 && m_encoding != TextEncoding::Utf8)
                text += QChar::ReplacementCharacter; // Qt's decoder passes over a lone last byte
            else
                text += (m_started ? m_rest : m_first)(bytes.sliced(done, slice));
            m_started = true;
            done += slice;
        }
        m_carry = bytes.sliced(end).toByteArray();
        return;
    }
    // ICU keeps the bytes of a character cut by the block's end in the converter until the next
    // call; `flush` on the last block turns what is left into a substitute.
    const char *source = block.data();
    const char *const end = source + block.size();
    for (;;) {
        const char *const sliceEnd = source + std::min<qsizetype>(converterSlice, end - source);
        const bool flush = last && sliceEnd == end;
        const qsizetype start = text.size();
        // A byte gives at most one unit, a four-byte sequence two: room for all and a little more.
        text.resize(start + (sliceEnd - source) + 16);
        UChar *target = reinterpret_cast<UChar *>(text.data()) + start;
        UChar *const targetEnd = reinterpret_cast<UChar *>(text.data()) + text.size();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(m_icu.get(), &target, targetEnd, &source, sliceEnd, nullptr, flush, &status);
        text.resize(target - reinterpret_cast<UChar *>(text.data()));
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue; // the rest of the slice in the next round
        if (U_FAILURE(status))
            throw converterFailed("解码", status);
        if (source == end)
            return;
    }
}

QByteArray encodeGb18030(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    Converter converter = openGb18030();
    QByteArray bytes;
    const UChar *source = reinterpret_cast<const UChar *>(text.utf16());
    const UChar *const end = source + text.size();
    for (;;) {
        const UChar *const sliceEnd = source + std::min<qsizetype>(converterSlice, end - source);
        const bool flush = sliceEnd == end;
        const qsizetype start = bytes.size();
        // At most four bytes a unit.
        bytes.resize(start + (sliceEnd - source) * 4 + 16);
        char *target = bytes.data() + start;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(converter.get(), &target, bytes.data() + bytes.size(), &source, sliceEnd, nullptr,
                         flush, &status);
        bytes.resize(target - bytes.data());
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(status))
            throw converterFailed("编码", status);
        if (source == end)
            return bytes;
    }
}

QString decodeGb18030(const QByteArray &bytes)
{
    QString text;
    if (bytes.isEmpty())
        return text;
    TextDecoder(TextEncoding::Gb18030).decode(bytes, true, text);
    return text;
}

} // namespace exchange
