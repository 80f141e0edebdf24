#pragma once
#include <QDate>
#include <QHash>
#include <QString>
#include <memory>

class JobProgress;

// Reading cells of the first worksheet of an Excel workbook, without Excel.
namespace exchange {

// Opens a workbook file, gives the text of a cell of its FIRST worksheet, and closes it.
// Failures (not a workbook, password-protected, damaged) throw DataError with a message for the user.
class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;
    virtual void open(const QString &path) = 0;
    // Row and column count from 1; an empty cell or one outside the sheet gives the empty text.
    virtual QString cellText(int row, int column) = 0;
    virtual void close() = 0;
};

// .xls (BIFF5/BIFF8 in an OLE compound file), read with FreeXL; formula results and booleans,
// which FreeXL passes over, from the workbook's own records.
class XlsReader : public WorkbookReader {
public:
    explicit XlsReader(int lastColumn = 16384); // formula results kept only up to this column
    ~XlsReader() override;
    void open(const QString &path) override;
    QString cellText(int row, int column) override;
    void close() override;

private:
    int m_lastColumn;
    const void *m_handle = nullptr;
    unsigned int m_rows = 0;
    unsigned short m_columns = 0;
    QHash<quint64, QString> m_formulaCells; // formula results and booleans, by (row << 32 | column)
};

// .xlsx (Office Open XML), read with QuaZip and QXmlStreamReader as streams, never a part whole.
// The first worksheet in workbook order is checked whole at open, so a damaged part is reported
// before anything is imported; its rows are then read as they are asked for, keeping one row of
// the columns up to `lastColumn` (rows asked for in rising order read the sheet once; going back
// reads it again from the top). Rows must come in rising order, as every spreadsheet writes them.
// `progress`, when given, hears the inflated bytes read, and its cancel stops the check at open
// with JobCancelled.
class XlsxBook;
class XlsxReader : public WorkbookReader {
public:
    explicit XlsxReader(int lastColumn = 16384, JobProgress *progress = nullptr);
    ~XlsxReader() override;
    void open(const QString &path) override;
    QString cellText(int row, int column) override;
    void close() override;

private:
    int m_lastColumn;
    JobProgress *m_progress;
    std::unique_ptr<XlsxBook> m_book;
};

// Chooses the reader by the file's content (not its name) and opens the file. Only columns up to
// `lastColumn` are read. `progress` follows the reading of an .xlsx (an .xls, read whole by
// FreeXL, shows a busy indicator) and may cancel its opening.
std::unique_ptr<WorkbookReader> openWorkbook(const QString &path, int lastColumn = 16384,
                                             JobProgress *progress = nullptr);

// How cell values become text, as a user expects to see them.
namespace workbooktext {
QString number(double value);                     // shortest decimal text: 13800138000, 1.5, 0.3
QString date(const QDate &date);                  // the program's date text: 2015/3/3
QString fromSerial(double serial, bool date1904); // a date/time serial: 2015/3/3, 2015/3/3 12:30:00, 8:05:00
bool isDateFormat(const QString &formatCode);     // a number format that shows dates or times
bool isBuiltinDateFormat(int numFmtId);           // Excel's built-in date and time formats (zh-CN)
QString cellName(int row, int column);            // "B12"
}

} // namespace exchange
