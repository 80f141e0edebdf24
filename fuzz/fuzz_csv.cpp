// Comma-separated reading: bytes -> decoded text -> records -> values. Also checks that every
// value read comes back the same through the writer, that GB18030 carries every character, and
// that the file read block by block (as an import reads it) gives the records read whole.
#include "FuzzSupport.h"
#include "exchange/CsvText.h"
#include "exchange/ImportLimits.h"
#include "platform/DataError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text;
    try {
        text = exchange::decodeText(fuzz::bytes(data, size));
    } catch (const DataError &) {
        return 0; // the converter refused: reported to the user as an unreadable file
    }
    const QList<exchange::CsvRecord> records = exchange::parseCsv(text);
    exchange::importLimits().readBlock = qint64(1 + size % 7); // borders anywhere
    QList<exchange::CsvRecord> streamed;
    try {
        streamed = exchange::readCsvFile(fuzz::writeScratch(data, size, ".csv"));
    } catch (const DataError &e) {
        fuzz::fail("the file does not read block by block", e.message());
    }
    if (streamed.size() != records.size())
        fuzz::fail("read block by block, the file has another number of records");
    for (qsizetype i = 0; i < records.size(); ++i)
        if (streamed.at(i).line != records.at(i).line || streamed.at(i).values != records.at(i).values)
            fuzz::fail("read block by block, a record differs", records.at(i).values.join(u','));
    int lastLine = 0;
    for (const exchange::CsvRecord &record : records) {
        if (record.line <= lastLine)
            fuzz::fail("line numbers do not grow");
        lastLine = record.line;
        if (record.values.isEmpty())
            continue;
        // Each value followed by a comma, as written: the reader gives the values and one empty
        // value for the final comma.
        const QList<exchange::CsvRecord> again = exchange::parseCsv(exchange::csvLine(record.values));
        QStringList expected = record.values;
        expected.append(QString());
        if (again.size() != 1 || again.first().values != expected)
            fuzz::fail("a line does not read back as written", exchange::csvLine(record.values));
    }
    if (text.isValidUtf16() && exchange::decodeGb18030(exchange::encodeGb18030(text)) != text)
        fuzz::fail("GB18030 lost characters");
    return 0;
}
