#include "exchange/CsvText.h"
#include "exchange/CsvEncoder.h"
#include "exchange/Gb18030.h"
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

// Blanks, tabs and the other control characters (codes 1 to 32): dropped around a value.
bool isControl(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }
bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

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

    // Only a comma outside double quotes separates values, so a line holds one value more than
    // it has such commas; a line that is empty or holds only blanks holds none.
    QStringList valuesOfRecord()
    {
        QStringList values;
        skipControls();
        if (atLineEnd())
            return values;
        for (;;) {
            values.append(value());
            if (atLineEnd())
                return values;
            ++m_pos; // the comma
            skipControls();
        }
    }

    // One value, from after the blanks that precede it up to its comma or the line end, without
    // the blanks that follow it. A value that begins with a double quote is taken from inside the
    // quotes, blanks included; anything between the closing quote and the comma joins it.
    QString value()
    {
        QString text = m_pos < m_size && m_text.at(m_pos) == u'"' ? quotedValue() : QString();
        const qsizetype start = m_pos;
        while (m_pos < m_size && m_text.at(m_pos) != u',' && !isLineBreak(m_text.at(m_pos)))
            ++m_pos;
        qsizetype end = m_pos;
        while (end > start && isControl(m_text.at(end - 1)))
            --end;
        text += QStringView(m_text).sliced(start, end - start);
        return text;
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

} // namespace

QByteArray encodeGb18030(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    Converter converter = openGb18030();
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    const int32_t length = int32_t(text.size());
    const auto failed = [](UErrorCode status) {
        return DataError(
            QStringLiteral("GB18030 编码失败：%1").arg(QString::fromLatin1(u_errorName(status))));
    };
    // One pass into room for the longest form (four bytes a UTF-16 unit); measuring first would
    // convert everything twice.
    if (length <= (INT32_MAX - 16) / 4) {
        QByteArray bytes(qsizetype(length) * 4 + 16, Qt::Uninitialized);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written =
            ucnv_fromUChars(converter.get(), bytes.data(), int32_t(bytes.size()), source, length, &status);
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
            csv.addValue(FDField::textOf(Query.value(r, c)));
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
                csv.addValue(FDField::textOf(sqlitebind::columnValue(row, c)));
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
