#include "exchange/CsvText.h"
#include "platform/DataError.h"
#include "platform/FDQuery.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <future>
#include <memory>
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

} // namespace

QByteArray encodeGb18030(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    Converter converter = openGb18030();
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    const int32_t length = int32_t(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = ucnv_fromUChars(converter.get(), nullptr, 0, source, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        throw DataError(QStringLiteral("GB18030 编码失败：%1").arg(QString::fromLatin1(u_errorName(status))));
    QByteArray bytes(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    ucnv_fromUChars(converter.get(), bytes.data(), needed, source, length, &status);
    if (U_FAILURE(status))
        throw DataError(QStringLiteral("GB18030 编码失败：%1").arg(QString::fromLatin1(u_errorName(status))));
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

namespace {

// Rows read per step of the export; the worker encodes one step while the next is read.
constexpr int exportChunkRows = 4096;

// Lines of `rows` rows of `fields` texts each, every line ended by CR LF, in GB18030.
QByteArray encodeLines(const QStringList &cells, int fields, int rows)
{
    qsizetype size = 0;
    for (const QString &cell : cells)
        size += cell.size() + 1;
    QString text;
    text.reserve(size + qsizetype(rows) * 2 + 16);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < fields; ++c) {
            text += csvValue(cells.at(qsizetype(r) * fields + c));
            text += u',';
        }
        text += QLatin1StringView("\r\n");
    }
    return encodeGb18030(text);
}

} // namespace

void Query2CSV(FDQuery &Query, const QString &AFile)
{
    if (!Query.Active())
        return;
    QSaveFile file(AFile);
    const auto failed = [&] {
        return DataError(QStringLiteral("无法写入文件 %1：%2").arg(AFile, file.errorString()));
    };
    // Unbuffered: a write error found only when commit() flushes the buffer would pass unreported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failed();
    const auto write = [&](const QByteArray &bytes) {
        if (file.write(bytes) != bytes.size())
            throw failed();
    };

    const int fields = Query.FieldCount();
    QStringList names;
    for (int c = 0; c < fields; ++c)
        names.append(Query.fieldName(c));
    write(encodeLines(names, fields, 1));

    // The query is read on this thread only; a worker formats and encodes the rows already read
    // meanwhile, so a large export keeps both cores busy. The texts it gets are copies.
    std::future<QByteArray> encoded;
    int row = 0;
    for (;;) {
        while (Query.fetchedCount() < row + exportChunkRows && !Query.allFetched())
            Query.fetchMore(row + exportChunkRows - Query.fetchedCount());
        const int end = std::min(Query.fetchedCount(), row + exportChunkRows);
        if (end <= row)
            break;
        QStringList cells;
        cells.reserve(qsizetype(end - row) * fields);
        for (int r = row; r < end; ++r)
            for (int c = 0; c < fields; ++c)
                cells.append(fieldText(Query.value(r, c)));
        if (encoded.valid())
            write(encoded.get());
        encoded = std::async(std::launch::async, [cells = std::move(cells), fields, rows = end - row] {
            return encodeLines(cells, fields, rows);
        });
        row = end;
    }
    if (encoded.valid())
        write(encoded.get());
    Query.MoveTo(row); // behind the last row
    if (!file.commit())
        throw failed();
}

} // namespace exchange
