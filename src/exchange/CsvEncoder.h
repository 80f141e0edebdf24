#pragma once
#include "exchange/Gb18030.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <memory>

namespace exchange {

// Bytes of the comma-separated text in GB18030, made straight from the values as they come: from
// the database's UTF-8 without a UTF-16 copy, ASCII copied as it is. The bytes are exactly those
// of encodeGb18030() on the text csvValue() and csvLine() make, lines ended by CR LF.
class CsvEncoder {
public:
    explicit CsvEncoder(qsizetype capacity)
        : m_bytes(std::make_unique_for_overwrite<char[]>(size_t(capacity))), m_capacity(capacity)
    {
    }

    const char *data() const { return m_bytes.get(); }
    qsizetype size() const { return m_size; }
    void clear() { m_size = 0; }

    void endLine()
    {
        char *out = room(2);
        out[0] = '\r';
        out[1] = '\n';
        m_size += 2;
    }

    void addValue(QStringView value)
    {
        // At most four bytes a unit, two quotes, the comma and slack for whole four-byte stores.
        char *const begin = room(value.size() * 4 + 8);
        char *out = begin;
        const bool quoted = needsQuotes(value);
        if (quoted)
            *out++ = '"';
        const char16_t *p = value.utf16();
        const char16_t *const end = p + value.size();
        while (p < end) {
            const char16_t c = *p;
            if (c < 0x80) {
                *out++ = char(c);
                if (c == u'"')
                    *out++ = '"';
                ++p;
            } else if (QChar::isHighSurrogate(c) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
                out = viaIcu(out, p, 2);
                p += 2;
            } else if (QChar::isSurrogate(c)) {
                out = viaIcu(out, p, 1); // alone: ICU's substitute
                ++p;
            } else {
                out = bmp(out, c);
                ++p;
            }
        }
        if (quoted)
            *out++ = '"';
        *out++ = ',';
        m_size += out - begin;
    }

    // A value's UTF-8 bytes, read as QString::fromUtf8() reads them.
    void addUtf8Value(const char *text, qsizetype length)
    {
        // A character of n UTF-8 bytes takes at most 2n here ('"' doubled, U+0080 in four bytes).
        char *const begin = room(length * 2 + 8);
        char *out = begin;
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        const auto *const end = p + length;
        bool quoted = false;
        while (p < end) {
            const unsigned char b = *p;
            if (b < 0x80) {
                if (!quoted && needsQuoteAscii(b)) {
                    // Found while writing, which spares most values a second pass over their bytes.
                    std::memmove(begin + 1, begin, size_t(out - begin));
                    *begin = '"';
                    ++out;
                    quoted = true;
                }
                *out++ = char(b);
                if (b == '"')
                    *out++ = '"';
                ++p;
                continue;
            }
            char32_t cp = 0;
            int size = 0;
            if (b >= 0xc2 && b <= 0xdf) {
                if (end - p >= 2 && isTrail(p[1])) {
                    cp = (char32_t(b & 0x1f) << 6) | (p[1] & 0x3f);
                    size = 2;
                }
            } else if (b >= 0xe0 && b <= 0xef) {
                if (end - p >= 3 && isTrail(p[1]) && isTrail(p[2])) {
                    cp = (char32_t(b & 0x0f) << 12) | (char32_t(p[1] & 0x3f) << 6) | (p[2] & 0x3f);
                    // Overlong forms and surrogates are invalid. A byte-order mark goes the slow way:
                    // Qt drops one that opens the value.
                    if (cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff) && cp != 0xfeff)
                        size = 3;
                }
            } else if (b >= 0xf0 && b <= 0xf4) {
                if (end - p >= 4 && isTrail(p[1]) && isTrail(p[2]) && isTrail(p[3])) {
                    cp = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3f) << 12) |
                         (char32_t(p[2] & 0x3f) << 6) | (p[3] & 0x3f);
                    if (cp >= 0x10000 && cp <= 0x10ffff)
                        size = 4;
                }
            }
            if (size == 0) {
                // Invalid UTF-8: Qt's own decoding decides what stands in for the bad bytes.
                addValue(QString::fromUtf8(text, length));
                return;
            }
            if (size == 4) {
                const char16_t pair[2] = {char16_t(0xd7c0 + (cp >> 10)), char16_t(0xdc00 | (cp & 0x3ff))};
                out = viaIcu(out, pair, 2);
            } else {
                out = bmp(out, char16_t(cp));
            }
            p += size;
        }
        if (quoted)
            *out++ = '"';
        *out++ = ',';
        m_size += out - begin;
    }

private:
    static bool isTrail(unsigned char b) { return (b & 0xc0) == 0x80; }
    static bool needsQuoteAscii(unsigned c) { return c == ',' || c == '"' || (c >= 1 && c <= 32); }

    static bool needsQuotes(QStringView value)
    {
        for (const QChar c : value)
            if (needsQuoteAscii(c.unicode()))
                return true;
        return false;
    }

    // Room for `count` more bytes behind the text; a value longer than the buffer widens it.
    char *room(qsizetype count)
    {
        if (m_capacity - m_size < count) {
            const qsizetype capacity = std::max(m_capacity * 2, m_size + count);
            auto bytes = std::make_unique_for_overwrite<char[]>(size_t(capacity));
            std::memcpy(bytes.get(), m_bytes.get(), size_t(m_size));
            m_bytes = std::move(bytes);
            m_capacity = capacity;
        }
        return m_bytes.get() + m_size;
    }

    // The GB18030 bytes of one character of the basic plane.
    char *bmp(char *out, char16_t c);
    char *viaIcu(char *out, const char16_t *units, int count) { return out + icu(out, units, count); }

    // ICU's bytes for one character (at most four).
    int icu(char *out, const char16_t *units, int count);

    std::unique_ptr<char[]> m_bytes;
    qsizetype m_capacity;
    qsizetype m_size = 0;
    Converter m_converter;
};

} // namespace exchange
