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

TextDecoder::TextDecoder(TextEncoding encoding) : m_encoding(encoding)
{
    if (encoding == TextEncoding::Gb18030)
        m_icu = openGb18030();
    else
        m_qt.emplace(qtEncoding(encoding));
}

bool TextDecoder::hasError() const { return m_incompleteEnd || (m_qt && m_qt->hasError()); }

void TextDecoder::decode(QByteArrayView block, bool last, QString &text)
{
    if (m_qt) {
        for (qsizetype done = 0; done < block.size(); done += converterSlice)
            text += (*m_qt)(block.sliced(done, std::min(converterSlice, block.size() - done)));
        if (last && m_qt->pending()) { // the file ends inside a character
            m_incompleteEnd = true;
            text += QChar::ReplacementCharacter;
        }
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
