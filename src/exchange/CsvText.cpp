#include "exchange/CsvText.h"
#include "exchange/CsvEncoder.h"
#include "exchange/CsvFileReader.h"
#include "exchange/TextDecoder.h"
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
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <unicode/ucnv.h>

namespace exchange {
namespace {

// Blanks, tabs and the other control characters (codes 1 to 32): dropped around a value.
bool isControl(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }
bool isLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

// A block of text ends before the file does: the record that runs into its end is read again
// once the next block is there.
struct NeedMore {};

// Scans records and values; line breaks end a record only outside quoted values. Over a block of
// a file that is not its last (`final` false), only the records ended within the block are
// taken, so the records equal those of the whole text.
class CsvScanner {
public:
    CsvScanner(QStringView text, bool final, int firstLine)
        : m_text(text), m_size(text.size()), m_final(final), m_line(firstLine)
    {
    }

    // Appends the complete records; returns where the first incomplete one begins.
    qsizetype records(QList<CsvRecord> &result)
    {
        while (m_pos < m_size) {
            const qsizetype start = m_pos;
            const int line = m_line;
            CsvRecord record;
            record.line = m_line;
            try {
                record.values = valuesOfRecord();
                skipLineBreak();
            } catch (const NeedMore &) {
                m_pos = start;
                m_line = line;
                break;
            }
            result.append(std::move(record));
        }
        return m_pos;
    }

    int line() const { return m_line; }

private:
    // Whether p lies behind the text; behind a block that is not the last, the record cannot be
    // read yet.
    bool atEnd(qsizetype p) const
    {
        if (p < m_size)
            return false;
        if (!m_final)
            throw NeedMore();
        return true;
    }

    bool atLineEnd() const { return atEnd(m_pos) || isLineBreak(m_text.at(m_pos)); }

    void skipControls()
    {
        while (!atEnd(m_pos) && isControl(m_text.at(m_pos)) && !isLineBreak(m_text.at(m_pos)))
            ++m_pos;
    }

    void skipLineBreak()
    {
        if (atEnd(m_pos))
            return;
        if (m_text.at(m_pos) == u'\r' && !atEnd(m_pos + 1) && m_text.at(m_pos + 1) == u'\n')
            ++m_pos;
        ++m_pos;
        nextLine();
    }

    void nextLine()
    {
        if (m_line == std::numeric_limits<int>::max())
            throw DataError(QStringLiteral("文件的行数太多"));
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
        QString text = !atEnd(m_pos) && m_text.at(m_pos) == u'"' ? quotedValue() : QString();
        const qsizetype start = m_pos;
        while (!atEnd(m_pos) && m_text.at(m_pos) != u',' && !isLineBreak(m_text.at(m_pos)))
            ++m_pos;
        qsizetype end = m_pos;
        while (end > start && isControl(m_text.at(end - 1)))
            --end;
        text += m_text.sliced(start, end - start);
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
            if (close < 0)
                atEnd(m_size); // whether a closing quote comes only the rest of the file can say
            if (close < 0 || atEnd(close + 1) || m_text.at(close + 1) != u'"')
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
                nextLine();
            value.append(c);
        }
        m_pos = close < 0 ? end : close + 1;
        return value;
    }

    const QStringView m_text;
    const qsizetype m_size;
    const bool m_final;
    qsizetype m_pos = 0;
    int m_line = 1;
};

} // namespace

TextEncoding encodingOf(QByteArrayView head, bool validUtf8, int &markLength)
{
    markLength = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        markLength = 3;
        return TextEncoding::Utf8;
    }
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        markLength = 2;
        return head.startsWith("\xFF") ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;
    }
    return validUtf8 ? TextEncoding::Utf8 : TextEncoding::Gb18030;
}

bool isValidUtf8(QByteArrayView bytes)
{
    TextDecoder utf8(TextEncoding::Utf8);
    QString text;
    utf8.decode(bytes, true, text);
    return !utf8.hasError();
}

QString decodeText(const QByteArray &bytes)
{
    int mark = 0;
    const TextEncoding encoding = encodingOf(bytes, mark > 0 || isValidUtf8(bytes), mark);
    QString text;
    TextDecoder(encoding).decode(QByteArrayView(bytes).sliced(mark), true, text);
    return text;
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

QList<CsvRecord> parseCsv(const QString &text)
{
    QList<CsvRecord> records;
    CsvScanner(text, true, 1).records(records);
    return records;
}

qsizetype parseCsvBlock(QStringView text, bool last, int &line, QList<CsvRecord> &records)
{
    CsvScanner scanner(text, last, line);
    const qsizetype end = scanner.records(records);
    line = scanner.line();
    return end;
}

QStringList splitCsvLine(const QString &line)
{
    const QList<CsvRecord> records = parseCsv(line);
    return records.isEmpty() ? QStringList() : records.first().values;
}

QList<CsvRecord> readCsvFile(const QString &path)
{
    CsvFileReader reader(path);
    QList<CsvRecord> records;
    CsvRecord record;
    while (reader.next(record))
        records.append(record);
    return records;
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
