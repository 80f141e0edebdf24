/*
 * Recovers the texts of formula, boolean and error cells of one worksheet from the BIFF records of
 * an .xls workbook stream. Records walks the stream one record at a time from a byte position,
 * each record a 4-byte header (type, length) and its data. Globals reads the global records once,
 * up to their EOF or a FILEPASS, for the BIFF version, code page, 1904 date mode, number formats,
 * cell formats and sheet positions. xlsFormulaCells then jumps to the chosen sheet's BOF and keys
 * each cell's text by row and column, pairing a formula that has a text result with the STRING
 * record after it. Every field is read through u8, u16 or u32, which give 0 outside the bytes.
 */
#include "exchange/XlsFormulaCells.h"
#include "exchange/Gb18030.h"
#include "exchange/Workbook.h"

#include <QList>
#include <QtEndian>
#include <bit>
#include <optional>

namespace exchange {
namespace {

// Only these types are acted on; inside a sheet, any other type ends the wait for a STRING record.
enum RecordType : quint16 {
    formulaRecord = 0x0006,
    eofRecord = 0x000A,
    dateModeRecord = 0x0022,
    filePassRecord = 0x002F,
    continueRecord = 0x003C,
    codePageRecord = 0x0042,
    boundSheetRecord = 0x0085,
    xfRecord = 0x00E0,
    boolErrRecord = 0x0205,
    stringRecord = 0x0207,
    arrayRecord = 0x0221,
    tableRecord = 0x0236,
    formatRecord = 0x041E,
    sharedFormulaRecord = 0x04BC,
    bofRecord = 0x0809,
};

// A read that would run past the view gives 0: u16 at 2 of a 3-byte view is 0, so a truncated
// record yields zeros instead of bytes beyond it.
quint16 u16(QByteArrayView bytes, qsizetype at)
{
    return at >= 0 && at + 2 <= bytes.size() ? qFromLittleEndian<quint16>(bytes.data() + at) : 0;
}
quint32 u32(QByteArrayView bytes, qsizetype at)
{
    return at >= 0 && at + 4 <= bytes.size() ? qFromLittleEndian<quint32>(bytes.data() + at) : 0;
}
quint8 u8(QByteArrayView bytes, qsizetype at)
{
    return at >= 0 && at < bytes.size() ? quint8(bytes.at(at)) : 0;
}

struct Record {
    quint16 type = 0;
    // A view into the stream; the record's bytes are not copied.
    QByteArrayView data;
};

// The records of the stream one after the other from a position, with look-ahead for the
// CONTINUE records that carry the rest of a long one.
class Records {
public:
    Records(QByteArrayView stream, qsizetype position) : m_stream(stream), m_position(position) {}

    std::optional<Record> next()
    {
        // At the end, or at a header whose length runs past the stream, nothing is returned and
        // the position stays, so every later call also returns nothing.
        std::optional<Record> record = at(m_position);
        if (record)
            m_position += 4 + record->data.size();
        return record;
    }

    // Consumes the CONTINUE records that follow directly, so next() goes on after them; the list
    // is empty when the next record is not a CONTINUE.
    QList<QByteArrayView> continuations()
    {
        QList<QByteArrayView> parts;
        for (std::optional<Record> record = at(m_position); record && record->type == continueRecord;
             record = at(m_position)) {
            parts.append(record->data);
            m_position += 4 + record->data.size();
        }
        return parts;
    }

private:
    std::optional<Record> at(qsizetype position) const
    {
        // The length is a 16-bit field, so a record holds at most 65535 data bytes. Example: a
        // header at 100 with length 20 has data 104 to 123, and the next header is at 124.
        if (position < 0 || position + 4 > m_stream.size())
            return std::nullopt;
        const quint16 length = u16(m_stream, position + 2);
        if (position + 4 + length > m_stream.size())
            return std::nullopt;
        return Record{u16(m_stream, position), m_stream.sliced(position + 4, length)};
    }

    QByteArrayView m_stream;
    qsizetype m_position;
};

// An 8-bit text of a BIFF5 workbook, in the code page its CODEPAGE record names.
QString fromCodePage(QByteArrayView bytes, quint16 codePage)
{
    if (bytes.isEmpty())
        return QString();
    QByteArray name;
    switch (codePage) {
    // Code pages map to converter names; any other number n becomes "windows-n", so 936 becomes
    // "windows-936".
    case 367:
        name = "US-ASCII";
        break;
    case 10000:
    case 32768:
        name = "macintosh";
        break;
    case 32769:
        name = "windows-1252";
        break;
    default:
        name = "windows-" + QByteArray::number(codePage);
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.constData(), &status));
    // A converter that cannot be opened falls back to Latin-1, one character per byte.
    if (U_FAILURE(status) || !converter)
        return QString::fromLatin1(bytes.data(), bytes.size());
    // Two UTF-16 units are allowed per input byte; the text is cut to the length the converter
    // reports.
    QString text(bytes.size() * 2, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar *>(text.data()),
                                         int32_t(text.size()), bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return QString::fromLatin1(bytes.data(), bytes.size());
    text.truncate(length);
    return text;
}

// The characters of a BIFF8 text, which may run on into CONTINUE records. Each part begins with
// the flags byte (bit 0: two bytes a character); the first may carry counts of rich-text runs and
// phonetic data before the characters.
QString biff8Text(const QList<QByteArrayView> &parts, int count)
{
    QString text;
    text.reserve(count);
    // Stops once count characters are read or the parts run out, so a short record gives a shorter
    // text, not an error.
    for (qsizetype p = 0; p < parts.size() && text.size() < count; ++p) {
        const QByteArrayView part = parts.at(p);
        const quint8 flags = u8(part, 0);
        qsizetype at = 1;
        // The run count (2 bytes) and phonetic size (4 bytes) are skipped only in the first part;
        // the runs and phonetic data after the characters are never reached, because reading stops
        // at count.
        if (p == 0 && (flags & 0x08))
            at += 2;
        if (p == 0 && (flags & 0x04))
            at += 4;
        // Each part sets its own width, so a text may switch between 1- and 2-byte characters at a
        // CONTINUE. A 1-byte character becomes the code 0 to 255.
        const bool wide = flags & 0x01;
        // Half a wide character at a part's end is not read.
        while (text.size() < count && at + (wide ? 2 : 1) <= part.size()) {
            text.append(QChar(wide ? u16(part, at) : u8(part, at)));
            at += wide ? 2 : 1;
        }
    }
    return text;
}

QString errorText(quint8 code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    // Any error code not listed gives #N/A.
    default:
        return QStringLiteral("#N/A");
    }
}

QString booleanText(quint8 value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

quint64 cellKey(QByteArrayView cell)
{
    // The record stores row at 0 and column at 2, both from 0; adding 1 counts from 1, as
    // XlsReader::cellText asks. Example: row 0, column 1 (B1) gives 1 << 32 | 2. Rows and columns
    // are at most 65536 this way, so no key is all ones.
    return (quint64(u16(cell, 0)) + 1) << 32 | (quint64(u16(cell, 2)) + 1);
}

struct Sheet {
    // The byte offset of the sheet's BOF in the stream.
    quint32 position = 0;
    quint8 type = 0; // 0: worksheet
    QString name;
};

// What the workbook's global records say about reading the cells.
class Globals {
public:
    explicit Globals(QByteArrayView stream)
    {
        Records records(stream, 0);
        std::optional<Record> bof = records.next();
        // Without a BOF first, every field keeps its default and sheets stays empty, so no cells
        // are read.
        if (!bof || bof->type != bofRecord)
            return;
        biff8 = u16(bof->data, 0) == 0x0600;
        while (std::optional<Record> record = records.next()) {
            const QByteArrayView d = record->data;
            switch (record->type) {
            case eofRecord:
                return;
            // The records after FILEPASS cannot be read as they stand; encrypted makes
            // xlsFormulaCells return nothing.
            case filePassRecord:
                encrypted = true;
                return;
            case codePageRecord:
                codePage = u16(d, 0);
                break;
            case dateModeRecord:
                date1904 = u16(d, 0) == 1;
                break;
            case formatRecord:
                // The format index is at 0; BIFF8 has a 16-bit character count at 2 and the text
                // from 4, BIFF5 an 8-bit count at 2 and the text from 3. std::min keeps sliced
                // inside a short record.
                formats.insert(u16(d, 0),
                               biff8 ? biff8Text({d.sliced(std::min<qsizetype>(4, d.size()))}, u16(d, 2))
                                     : text8(d.sliced(std::min<qsizetype>(3, d.size())), u8(d, 2)));
                break;
            case xfRecord:
                // The XF index is the position in this list, so XF records are appended in stream
                // order; each one's number-format index is at offset 2.
                xfFormats.append(u16(d, 2));
                break;
            case boundSheetRecord:
                // Stream position at 0, sheet type at 5, name length at 6, name from 7.
                sheets.append({u32(d, 0), u8(d, 5),
                               biff8 ? biff8Text({d.sliced(std::min<qsizetype>(7, d.size()))}, u8(d, 6))
                                     : text8(d.sliced(std::min<qsizetype>(7, d.size())), u8(d, 6))});
                break;
            default:
                break;
            }
        }
    }

    QString text8(QByteArrayView bytes, int count) const
    {
        return fromCodePage(bytes.first(std::min<qsizetype>(count, bytes.size())), codePage);
    }

    // A number as the reader writes a number cell: dates and times as dates and times.
    QString numberText(double value, quint16 xf) const
    {
        // An XF index outside the list gives a plain number. A format the workbook defines is
        // judged by its code; otherwise the index is checked against the built-in date formats.
        // Example: a built-in format 14 with value 42066 gives 2015/3/3.
        if (xf < xfFormats.size()) {
            const quint16 format = xfFormats.at(xf);
            const auto custom = formats.constFind(format);
            if (custom != formats.cend() ? workbooktext::isDateFormat(*custom)
                                         : workbooktext::isBuiltinDateFormat(format))
                return workbooktext::fromSerial(value, date1904);
        }
        return workbooktext::number(value);
    }

    const Sheet *sheetNamed(const QString &name) const
    {
        // Only type 0 sheets are candidates; the pointer points into sheets and lives as long as
        // this Globals.
        for (const Sheet &sheet : sheets)
            if (sheet.type == 0 && sheet.name == name)
                return &sheet;
        for (const Sheet &sheet : sheets)
            if (sheet.type == 0)
                return &sheet;
        return nullptr;
    }

    bool biff8 = false;
    bool encrypted = false;
    bool date1904 = false;
    quint16 codePage = 1252;
    QHash<quint16, QString> formats; // number formats the workbook defines, by index
    QList<quint16> xfFormats;        // the number format of each cell format (XF), by XF index
    QList<Sheet> sheets;
};

} // namespace

QHash<quint64, QString> xlsFormulaCells(const QByteArray &workbook, const QString &sheetName)
{
    QHash<quint64, QString> cells;
    const Globals globals(workbook);
    const Sheet *sheet = globals.encrypted ? nullptr : globals.sheetNamed(sheetName);
    if (!sheet)
        return cells;
    // The position comes from BOUNDSHEET; one that does not land on a BOF gives no cells.
    Records records(workbook, sheet->position);
    std::optional<Record> bof = records.next();
    if (!bof || bof->type != bofRecord)
        return cells;
    // Only records at depth 1 belong to the sheet; its own EOF brings depth to 0 and ends the
    // reading.
    int depth = 1; // a chart inside the sheet is a BOF ... EOF of its own
    // The cell of a formula whose text result the next STRING record holds (a plain integer: GCC
    // takes an optional one here for uninitialized).
    constexpr quint64 noCell = ~quint64(0);
    quint64 awaitingText = noCell;
    while (std::optional<Record> record = records.next()) {
        const QByteArrayView d = record->data;
        if (record->type == bofRecord) {
            ++depth;
            continue;
        }
        if (record->type == eofRecord) {
            if (--depth == 0)
                break;
            continue;
        }
        if (depth != 1)
            continue;
        switch (record->type) {
        case formulaRecord: {
            awaitingText = noCell;
            // Row, column and XF take 6 bytes, the 8-byte result follows, so 14 bytes are needed.
            if (d.size() < 14)
                break;
            const quint64 key = cellKey(d);
            const QByteArrayView result = d.sliced(6, 8);
            // Unless its last two bytes are 0xFFFF, the result is a double, put together from two
            // little-endian halves and written with the cell's XF.
            if (u16(result, 6) != 0xFFFF) {
                cells.insert(key, globals.numberText(
                                      std::bit_cast<double>(u32(result, 0) | quint64(u32(result, 4)) << 32),
                                      u16(d, 4)));
                break;
            }
            // Otherwise the first result byte tells the kind, and a boolean or error value sits at
            // byte 2.
            switch (u8(result, 0)) {
            case 0: // a text, in the STRING record that follows
                // An empty placeholder, so a formula whose STRING record never comes still reads
                // as empty.
                cells.insert(key, QString());
                awaitingText = key;
                break;
            case 1:
                cells.insert(key, booleanText(u8(result, 2)));
                break;
            case 2:
                cells.insert(key, errorText(u8(result, 2)));
                break;
            default: // 3: the empty text
                cells.insert(key, QString());
            }
            break;
        }
        case stringRecord:
            // A STRING record is used only right after a formula with a text result; any other is
            // ignored. Its count is 16-bit at 0 and the text starts at 2, with CONTINUE records
            // taken in for BIFF8.
            if (awaitingText != noCell) {
                const int count = u16(d, 0);
                cells.insert(
                    awaitingText,
                    globals.biff8
                        ? biff8Text(QList<QByteArrayView>{d.sliced(std::min<qsizetype>(2, d.size()))} +
                                        records.continuations(),
                                    count)
                        : globals.text8(d.sliced(std::min<qsizetype>(2, d.size())), count));
                awaitingText = noCell;
            }
            break;
        case boolErrRecord:
            awaitingText = noCell;
            // The value is at 6; a nonzero byte at 7 marks it as an error code.
            if (d.size() >= 8)
                cells.insert(cellKey(d), u8(d, 7) ? errorText(u8(d, 6)) : booleanText(u8(d, 6)));
            break;
        case sharedFormulaRecord:
        case arrayRecord:
        case tableRecord:
        case continueRecord:
            break; // these may stand between a formula and its STRING record
        default:
            // Any other record breaks the pairing, so a later STRING record is never given to an
            // earlier formula.
            awaitingText = noCell;
        }
    }
    return cells;
}

} // namespace exchange
