#include "exchange/CsvText.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <unicode/ucnv.h>

namespace exchange {
namespace {

struct ConverterCloser {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openGb18030()
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open("GB18030", &status));
    if (U_FAILURE(status) || !converter)
        throw DataError(QStringLiteral("无法使用 GB18030 编码：%1").arg(QString::fromLatin1(u_errorName(status))));
    return converter;
}

// Characters that end an unquoted value and are skipped around values.
bool isControl(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }
bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

// The field's ordinary text form, as the data layer gives it for a field of the current row.
QString fieldText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) // the common case first: no conversion
        return *static_cast<const QString *>(value.constData());
    if (value.isNull())
        return QString();
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// Scans records and values; line breaks end a record only outside quoted values.
class CsvScanner {
public:
    explicit CsvScanner(const QString &text) : m_text(text), m_size(text.size()) {}

    QList<CsvRecord> records()
    {
        QList<CsvRecord> result;
        while (m_pos < m_size) {
            CsvRecord record;
            record.line = m_line;
            record.values = valuesOfRecord();
            result.append(record);
            skipLineBreak();
        }
        return result;
    }

private:
    bool atLineEnd() const { return m_pos >= m_size || isLineBreak(m_text.at(m_pos)); }

    void skipControls()
    {
        while (m_pos < m_size && isControl(m_text.at(m_pos)) && !isLineBreak(m_text.at(m_pos)))
            ++m_pos;
    }

    void skipLineBreak()
    {
        if (m_pos >= m_size)
            return;
        if (m_text.at(m_pos) == u'\r' && m_pos + 1 < m_size && m_text.at(m_pos + 1) == u'\n')
            ++m_pos;
        ++m_pos;
        ++m_line;
    }

    QStringList valuesOfRecord()
    {
        QStringList values;
        skipControls();
        while (!atLineEnd()) {
            values.append(m_text.at(m_pos) == u'"' ? quotedValue() : plainValue());
            skipControls();
            if (m_pos < m_size && m_text.at(m_pos) == u',') {
                ++m_pos;
                if (atLineEnd())
                    values.append(QString());
                skipControls();
            }
        }
        return values;
    }

    QString plainValue()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_size && m_text.at(m_pos) != u',' && !isControl(m_text.at(m_pos)))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    // From the opening quote to the closing one, "" standing for ". Line breaks inside belong to
    // the value. A quote that is never closed ends with its own line, as in a file written
    // without quoted line breaks.
    QString quotedValue()
    {
        const qsizetype open = m_pos;
        qsizetype close = open + 1;
        for (;;) {
            close = m_text.indexOf(u'"', close);
            if (close < 0 || close + 1 >= m_size || m_text.at(close + 1) != u'"')
                break;
            close += 2;
        }
        qsizetype end = close; // position of the closing quote, or the end of the value
        if (close < 0) {
            end = open + 1;
            while (end < m_size && !isLineBreak(m_text.at(end)))
                ++end;
        }
        QString value;
        value.reserve(end - open);
        for (qsizetype i = open + 1; i < end; ++i) {
            const QChar c = m_text.at(i);
            if (c == u'"')
                ++i; // the first of a doubled pair
            else if (c == u'\n' || (c == u'\r' && !(i + 1 < end && m_text.at(i + 1) == u'\n')))
                ++m_line;
            value.append(c);
        }
        m_pos = close < 0 ? end : close + 1;
        return value;
    }

    const QString &m_text;
    const qsizetype m_size;
    qsizetype m_pos = 0;
    int m_line = 1;
};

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

    char *bmp(char *out, char16_t c)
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

    char *viaIcu(char *out, const char16_t *units, int count) { return out + icu(out, units, count); }

    // ICU's bytes for one character (at most four).
    int icu(char *out, const char16_t *units, int count)
    {
        if (!m_converter)
            m_converter = openGb18030();
        ucnv_resetFromUnicode(m_converter.get());
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written = ucnv_fromUChars(m_converter.get(), out, 4, reinterpret_cast<const UChar *>(units),
                                                count, &status);
        if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
            throw DataError(QStringLiteral("GB18030 编码失败：%1").arg(QString::fromLatin1(u_errorName(status))));
        return written;
    }

    std::unique_ptr<char[]> m_bytes;
    qsizetype m_capacity;
    qsizetype m_size = 0;
    Converter m_converter;
};

} // namespace

QByteArray encodeGb18030(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    Converter converter = openGb18030();
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    const int32_t length = int32_t(text.size());
    const auto failed = [](UErrorCode status) {
        return DataError(QStringLiteral("GB18030 编码失败：%1").arg(QString::fromLatin1(u_errorName(status))));
    };
    // One pass into room for the longest form (four bytes a UTF-16 unit); measuring first would
    // convert everything twice.
    if (length <= (INT32_MAX - 16) / 4) {
        QByteArray bytes(qsizetype(length) * 4 + 16, Qt::Uninitialized);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written = ucnv_fromUChars(converter.get(), bytes.data(), int32_t(bytes.size()), source, length, &status);
        if (U_SUCCESS(status)) {
            bytes.truncate(written);
            return bytes;
        }
        if (status != U_BUFFER_OVERFLOW_ERROR)
            throw failed(status);
        ucnv_reset(converter.get());
    }
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = ucnv_fromUChars(converter.get(), nullptr, 0, source, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        throw failed(status);
    QByteArray bytes(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    ucnv_fromUChars(converter.get(), bytes.data(), needed, source, length, &status);
    if (U_FAILURE(status))
        throw failed(status);
    return bytes;
}

QString decodeGb18030(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    Converter converter = openGb18030();
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = int32_t(bytes.size());
    const int32_t needed = ucnv_toUChars(converter.get(), nullptr, 0, bytes.constData(), length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        throw DataError(QStringLiteral("GB18030 解码失败：%1").arg(QString::fromLatin1(u_errorName(status))));
    QString text(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    ucnv_toUChars(converter.get(), reinterpret_cast<UChar *>(text.data()), needed, bytes.constData(), length,
                  &status);
    if (U_FAILURE(status))
        throw DataError(QStringLiteral("GB18030 解码失败：%1").arg(QString::fromLatin1(u_errorName(status))));
    return text;
}

QString decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless)(bytes.mid(2));
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return decodeGb18030(bytes);
}

QString csvValue(const QString &value)
{
    bool plain = true;
    for (const QChar c : value) {
        if (c == u',' || c == u'"' || isControl(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString csvLine(const QStringList &values)
{
    QString line;
    for (const QString &value : values) {
        line += csvValue(value);
        line += u',';
    }
    return line;
}

QList<CsvRecord> parseCsv(const QString &text) { return CsvScanner(text).records(); }

QStringList splitCsvLine(const QString &line)
{
    const QList<CsvRecord> records = parseCsv(line);
    return records.isEmpty() ? QStringList() : records.first().values;
}

QList<CsvRecord> readCsvFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw DataError(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
    return parseCsv(decodeText(bytes));
}

int Query2CSV(FDQuery &Query, const QString &AFile)
{
    if (!Query.Active())
        return 0;
    QSaveFile file(AFile);
    const auto failed = [&] {
        return DataError(QStringLiteral("无法写入文件 %1：%2").arg(AFile, file.errorString()));
    };
    // Unbuffered: a write error found only when commit() flushes the buffer would pass unreported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failed();

    // The bytes go out in blocks, so the text of the whole table is never held.
    constexpr qsizetype block = 256 * 1024;
    CsvEncoder csv(block + 64 * 1024);
    const auto flush = [&] {
        if (csv.size() > 0 && file.write(csv.data(), csv.size()) != csv.size())
            throw failed();
        csv.clear();
    };
    const auto endLine = [&] {
        csv.endLine();
        if (csv.size() >= block)
            flush();
    };
    const int columns = Query.FieldCount();

    for (int c = 0; c < columns; ++c)
        csv.addValue(Query.fieldName(c));
    endLine();
    // The rows the query already holds, then the rest straight from the statement, not kept.
    const int held = Query.fetchedCount();
    for (int r = 0; r < held; ++r) {
        for (int c = 0; c < columns; ++c)
            csv.addValue(fieldText(Query.value(r, c)));
        endLine();
    }
    const int streamed = Query.readRemainingRaw([&](sqlite3_stmt *row) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(row, c)) {
            case SQLITE_TEXT: {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, c));
                csv.addUtf8Value(text, sqlite3_column_bytes(row, c));
                break;
            }
            case SQLITE_BLOB: {
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(row, c));
                csv.addUtf8Value(bytes, sqlite3_column_bytes(row, c));
                break;
            }
            case SQLITE_NULL:
                csv.addValue(QStringView());
                break;
            default: // numbers in the data layer's text form
                csv.addValue(fieldText(sqlitebind::columnValue(row, c)));
            }
        }
        endLine();
    });
    flush();
    Query.MoveTo(Query.fetchedCount()); // behind the last row
    if (!file.commit())
        throw failed();
    return held + streamed;
}

} // namespace exchange
