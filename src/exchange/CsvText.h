#pragma once
#include "exchange/TextDecoder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class FDQuery;

// Comma-separated text: every value followed by a comma, lines ended by CR LF, GB18030 on disk.
namespace exchange {

// GB18030 without a byte-order mark (encodeGb18030, decodeGb18030 in TextDecoder.h): identical to
// code page 936 for every GBK character and able to carry any other character, so files stay
// exchangeable and nothing is lost.

// Decodes a file's bytes: a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE; without one,
// bytes that are valid UTF-8 are read as UTF-8 and anything else as GB18030.
QString decodeText(const QByteArray &bytes);

// The encoding by those rules, from the file's first bytes and whether all of it is valid UTF-8;
// `markLength` receives the length of the byte-order mark (0 without one).
TextEncoding encodingOf(QByteArrayView head, bool validUtf8, int &markLength);
bool isValidUtf8(QByteArrayView bytes);

// One value as written: unchanged, unless it holds a comma, a double quote or a character with
// code 1 to 32 (blank, tab, line break, other controls); the reader splits at commas and line
// breaks, takes a leading quote for quoting and trims blanks around a value, so such a value is
// enclosed in double quotes with inner double quotes doubled.
QString csvValue(const QString &value);

// One line as written, without its line end: each value followed by a comma.
QString csvLine(const QStringList &values);

// A line of the file as read: the values and the number of the file line it starts on (from 1).
struct CsvRecord {
    int line = 0;
    QStringList values; // empty for an empty line
};

// Cuts decoded text into records and values. Lines end at CR LF, a lone LF or a lone CR outside
// double quotes; a line break at the very end makes no empty last line. Values: only a comma
// outside double quotes separates them, as spreadsheet programs write them, so "Tech books" is
// one value; blanks and other control characters (codes 1 to 32) around a value are dropped,
// those inside kept. A value that begins with a double quote keeps what lies between its quotes
// exactly ("" stands for "), line breaks included; without a closing quote it runs to the end of
// its line. A comma that ends the line adds one empty value; an empty line has no values.
QList<CsvRecord> parseCsv(const QString &text);

// The records of a block of a file's text that begins with a record (from its line `line`): only
// those ended within the block unless it is the `last`. Returns where the first record not taken
// begins and advances `line` to its line.
qsizetype parseCsvBlock(QStringView text, bool last, int &line, QList<CsvRecord> &records);

// The values of one line that holds no line break (the same rules).
QStringList splitCsvLine(const QString &line);

// Reads and decodes a whole file and cuts it into records; throws DataError when it cannot be read.
// (An import reads a file record by record with CsvFileReader instead.)
QList<CsvRecord> readCsvFile(const QString &path);

// Writes the open result set to the file, replacing it: a header line of the field names, then one
// line per row with each field's text (NULL as the empty text). A closed query writes nothing and
// leaves the file untouched. The cursor is left behind the last row; rows are read without moving
// it row by row, so views bound to the query do not follow the walk. Rows the query had not read
// yet are written as they come and not kept in it (RecordCount() afterwards counts only the rows
// it held before). The file is replaced only once it is written completely. Returns the rows
// written. Throws DataError when the file cannot be written or the rows cannot be read.
int Query2CSV(FDQuery &Query, const QString &AFile);

} // namespace exchange
