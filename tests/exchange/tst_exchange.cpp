/*
 * Tests the exchange of data: splitting, parsing and writing comma-separated text, guessing text
 * encodings, exporting a query with Query2CSV, backing up and restoring the database, importing
 * authors from CSV, XML and workbooks (with progress, cancelling, rows that fail and limits), and
 * reading .xls/.xlsx cells. Each test makes its own Database, an encrypted database with the
 * program's tables in a fresh folder, and checks what was stored by reading through a second
 * connection, so only committed rows are seen. LimitsForTest lowers the global import limits and
 * puts them back when it goes, and writeWorkbook builds .xlsx packages on the spot for the large
 * and hostile cases.
 */
#include "coresupport/CoreTestSupport.h"
#include "exchange/AuthorExchange.h"
#include "exchange/Backup.h"
#include "exchange/CsvText.h"
#include "exchange/DatasetXml.h"
#include "exchange/ImportLimits.h"
#include "exchange/Workbook.h"
#include "exchange/WorkbookImport.h"
#include "platform/DataError.h"
#include "platform/DatabasePath.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/JobProgress.h"
#include "session/DataFile.h"
#include "session/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace exchange;

namespace {

using Rows = QList<QStringList>;
// Stands for a NULL in the rows read back, so NULL and the empty text compare as different.
const QString nullMark = QStringLiteral("<NULL>");

// A real encrypted database with the program's five tables, in a fresh working folder.
class Database {
public:
    // The key comes from Settings::databaseKey(), the same one read() uses for its second
    // connection; the tables come from DataFile::createStatements().
    Database()
    {
        connection.Params.Add(QStringLiteral("Database=Zendok.db"));
        connection.Params.Add(QStringLiteral("Password=") + Settings::databaseKey());
        for (const QString &statement : DataFile::createStatements())
            connection.ExecSQL(statement);
    }

    // The values bind to authorInsertSql()'s placeholders in order; a QVariant() is stored as
    // NULL.
    void addAuthor(const QVariantList &values) { connection.ExecSQL(authorInsertSql(), values); }

    // What another connection reads back: each value's text, NULL shown as <NULL>.
    static Rows read(const QString &sql)
    {
        // A second connection sees only what the first has committed, so rows left in an open
        // transaction do not show up here.
        auto other = openSecondConnection(Settings::databaseKey());
        FDQuery query(other.get());
        query.Open(sql);
        Rows rows;
        for (; !query.Eof(); query.Next()) {
            QStringList row;
            for (int c = 0; c < query.FieldCount(); ++c)
                row.append(query.Fields(c).IsNull() ? nullMark : query.Fields(c).AsString());
            rows.append(row);
        }
        return rows;
    }
    static Rows authors()
    {
        // Ordered by Id, so rows read back in the order they were added.
        return read(QStringLiteral("select %1 from wldw order by Id").arg(authorColumns));
    }
    static Rows categories()
    {
        return read(QStringLiteral("select PID, CAPTION from hetongfenname order by Id"));
    }

    // A real SQLite failure for one value, to see what an import keeps when a row fails.
    void rejectAuthor(const QString &name)
    {
        // A trigger that aborts any insert of that name with the message "rejected by test", which
        // the tests then look for in the stop reason. The trigger's name is fixed, so this is
        // called at most once per database.
        connection.ExecSQL(
            QStringLiteral("CREATE TRIGGER reject BEFORE INSERT ON wldw WHEN NEW.mingchen = %1 "
                           "BEGIN SELECT RAISE(ABORT, 'rejected by test'); END")
                .arg(QuotedStr(name)));
    }

    TempWorkFolder folder;
    FDConnection connection;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing output compares equal to an empty
    // array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QVERIFY and QCOMPARE here return from this helper only; the failure is still recorded, but
    // the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray crlf(const QStringList &lines)
{
    // Every line, the last included, ends with CR LF, and the whole is encoded as GB18030, as the
    // exports write it.
    return encodeGb18030(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// Why an import did not bring in every row: its failure, or why it stopped; empty when it did.
QString problemOf(const Result<ImportReport> &result) { return result ? result->stopReason : result.error(); }

// Every row went in.
bool complete(const Result<ImportReport> &result) { return result && result->complete(); }

// The six author columns in file order; csvLine adds a comma after the last, as the plain format
// has it.
const QStringList header = {QStringLiteral("mingchen"), QStringLiteral("fuzheren"), QStringLiteral("dianhua"),
                            QStringLiteral("dizhi"),    QStringLiteral("youbian"),  QStringLiteral("beizhu")};

// Values that a plain comma-separated file cannot carry without quotes.
const QList<QVariantList> trickyAuthors = {
    {QStringLiteral("Smith, Jones & Co"), QStringLiteral("He said \"hi\""), QStringLiteral("010-64002710"),
     QStringLiteral("  leading and trailing  "), QStringLiteral("\"quoted\""),
     QStringLiteral("line 1\r\nline 2")},
    {QStringLiteral("人民文学出版社"), QStringLiteral("鲁迅"), QVariant(), QStringLiteral(""),
     QStringLiteral("tab\there"), QStringLiteral("lone\nLF and lone\rCR, 𠀀 and €")},
};

// Lowered limits for one test; the program's own come back at its end.
class LimitsForTest {
public:
    LimitsForTest() : m_saved(importLimits()) {}
    ~LimitsForTest() { importLimits() = m_saved; }
    ImportLimits *operator->() { return &importLimits(); }

private:
    ImportLimits m_saved;
};

// A workbook as spreadsheet programs write one, every text in the shared strings; a part of the
// package each a zip entry. `shared` may rewrite the shared strings' part before it is stored.
void writeWorkbook(const QString &path, const QList<QStringList> &rows,
                   const std::function<QByteArray(QByteArray)> &shared = {})
{
    // Each cell has t="s" and holds an index into the shared strings. count runs across all the
    // cells, so the nth cell in row order names the nth <si>: rows {{a,b},{c}} give A1=0, B1=1,
    // A2=2.
    QByteArray sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    QByteArray strings;
    int count = 0;
    for (int r = 0; r < rows.size(); ++r) {
        sheet += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < rows.at(r).size(); ++c) {
            sheet += "<c r=\"" + workbooktext::cellName(r + 1, c + 1).toLatin1() + "\" t=\"s\"><v>" +
                     QByteArray::number(count++) + "</v></c>";
            // toHtmlEscaped turns markup characters into entities, so a value reads back as text
            // inside <t>.
            strings += "<si><t>" + rows.at(r).at(c).toHtmlEscaped().toUtf8() + "</t></si>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    // The common base of the relationship types; chopped(1) drops its final slash for the r
    // namespace on the workbook element.
    const QByteArray relation = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The package relationships lead to the workbook, and the workbook's relationships lead to its
    // one sheet and to the shared strings, each part its own zip entry.
    const QList<std::pair<QString, QByteArray>> parts = {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relation +
             "officeDocument\" "
             "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"" +
                                relation.chopped(1) +
                                "\"><sheets><sheet name=\"a\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relation +
             "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"" +
             relation +
             "sharedStrings\" Target=\"sharedStrings.xml\"/>"
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                                     (shared ? shared(strings) : strings) + "</sst>"},
    };
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdCreate));
    for (const auto &[name, bytes] : parts) {
        QuaZipFile file(&zip);
        QVERIFY(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
    }
    zip.close();
    // A zip error of 0 after close means every entry was written.
    QCOMPARE(zip.getZipError(), 0);
}

} // namespace

class TestExchange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- comma-separated text ----

    void splitLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("values");
        // A trailing comma adds one empty value at the end.
        QTest::newRow("trailing comma adds an empty value") << "A,B," << QStringList{"A", "B", ""};
        // Blanks around a value go; here the one after the comma.
        QTest::newRow("blank after a comma is dropped") << "A, B" << QStringList{"A", "B"};
        QTest::newRow("blank inside a value is kept") << "A B," << QStringList{"A B", ""};
        QTest::newRow("unquoted values with blanks") << " Tech books ,北京市 海淀区\t,a\tb  c"
                                                     << QStringList{"Tech books", "北京市 海淀区", "a\tb  c"};
        // An empty line, and a line of blanks only, give no values at all, not one empty value.
        QTest::newRow("empty line gives no value") << "" << QStringList{};
        QTest::newRow("blanks only give no value") << " \t " << QStringList{};
        // A blank after the last comma trims to an empty value that still counts.
        QTest::newRow("comma then blank at the end") << "A, " << QStringList{"A", ""};
        QTest::newRow("empty values") << ",," << QStringList{"", "", ""};
        QTest::newRow("blank values") << " , ,\t" << QStringList{"", "", ""};
        // Control characters are not blanks and stay. The literal is split after \x01 because a
        // C++ hex escape takes every hex digit that follows, and "\x01D" would be one character.
        QTest::newRow("only commas separate values") << "A,\tB ,C\x01"
                                                        "D,"
                                                     << QStringList{"A", "B",
                                                                    "C\x01"
                                                                    "D",
                                                                    ""};
        QTest::newRow("quoted comma") << "\"a,b\",c," << QStringList{"a,b", "c", ""};
        QTest::newRow("doubled quotes") << "\"He said \"\"hi\"\"\"," << QStringList{"He said \"hi\"", ""};
        QTest::newRow("quoted blanks kept") << " \"  x y  \" ,z" << QStringList{"  x y  ", "z"};
        // A quote never closed takes the rest of the line, commas included.
        QTest::newRow("unclosed quote runs to the end") << "\"open,x y" << QStringList{"open,x y"};
        // Text after a closing quote joins the value; the blank before the next comma is dropped.
        QTest::newRow("text after a closing quote joins the value")
            << "\"ab\" cd ,e" << QStringList{"ab cd", "e"};
        // A quote that does not start a value is an ordinary character.
        QTest::newRow("quote inside a plain value") << "a\"b,c" << QStringList{"a\"b", "c"};
        QTest::newRow("Chinese") << "人民文学出版社,鲁迅," << QStringList{"人民文学出版社", "鲁迅", ""};
    }

    void splitLine()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, values);
        QCOMPARE(splitCsvLine(line), values);
    }

    // Lines end at CR LF, LF or CR outside quotes; a quoted line break stays in its value, and
    // every record knows the file line it starts on.
    void recordsAndLineNumbers()
    {
        const QString text = QStringLiteral("h,\r\n\"a\r\nb\",c,\r\n\r\nd,\n\"x\ry\"\re,\r\n");
        const QList<CsvRecord> records = parseCsv(text);
        const QList<int> lines = {1, 2, 4, 5, 6, 8}; // the quoted CR is a line of its own
        const QList<QStringList> values = {{"h", ""}, {"a\r\nb", "c", ""}, {}, {"d", ""}, {"x\ry"},
                                           {"e", ""}};
        QCOMPARE(records.size(), lines.size());
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(records.at(i).line, lines.at(i));
            QCOMPARE(records.at(i).values, values.at(i));
        }
        // A last line break does not open an empty record after it.
        QCOMPARE(parseCsv(QStringLiteral("e,\r\n")).size(), 1); // no empty record after the last break
    }

    void writtenValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        // Quoting is needed for a comma, a quote, any blank (spaces or tabs, inside or around the
        // value), a line break or another control character; a quote inside is doubled, and an
        // empty value stays empty without quotes.
        QTest::newRow("plain") << "A"
                               << "A";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("Chinese") << "钱锺书"
                                 << "钱锺书";
        QTest::newRow("hyphen and digits") << "010-64002710"
                                           << "010-64002710";
        QTest::newRow("comma") << "1,000"
                               << "\"1,000\"";
        QTest::newRow("only commas") << ",,"
                                     << "\",,\"";
        QTest::newRow("quote") << "He said \"hi\""
                               << "\"He said \"\"hi\"\"\"";
        QTest::newRow("blank") << "Tech books"
                               << "\"Tech books\"";
        QTest::newRow("blanks around") << "  x  "
                                       << "\"  x  \"";
        QTest::newRow("tab") << "a\tb"
                             << "\"a\tb\"";
        QTest::newRow("line break") << "a\r\nb"
                                    << "\"a\r\nb\"";
        QTest::newRow("other control") << "a\x01"
                                       << "\"a\x01\"";
    }

    void writtenValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, written);
        QCOMPARE(csvValue(value), written);
        // Whatever is written reads back as the same value (and the empty one behind the comma).
        QCOMPARE(parseCsv(csvLine({value})).value(0).values, (QStringList{value, ""}));
    }

    void plainLineIsThePlainFormat()
    {
        // Every value is followed by a comma, the last too; an empty value is just its comma.
        QCOMPARE(csvLine({"A", "B", "", "C", "D", ""}), QStringLiteral("A,B,,C,D,,"));
        QCOMPARE(csvLine(header), QStringLiteral("mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,"));
    }

    // ---- encodings ----

    void encodings_data()
    {
        QTest::addColumn<QString>("file");
        // The same four lines of authors in five encodings; readCsvFile must find each one and
        // give the same records.
        QTest::newRow("UTF-8") << "text/authors-utf8.csv";
        QTest::newRow("GB18030 / code page 936") << "text/authors-gbk.csv";
        QTest::newRow("UTF-8 with BOM") << "text/authors-utf8-bom.csv";
        QTest::newRow("UTF-16LE with BOM") << "text/authors-utf16le-bom.csv";
        QTest::newRow("UTF-16BE with BOM") << "text/authors-utf16be-bom.csv";
    }

    void encodings()
    {
        QFETCH(QString, file);
        const QList<CsvRecord> records = readCsvFile(testData(file));
        const QList<QStringList> expected = {
            header + QStringList{""},
            {"人民文学出版社", "鲁迅", "01065252000", "北京市朝阳门内大街166号", "100705", "中国现代文学",
             ""},
            {"三联书店", "钱锺书", "01064002710", "北京市美术馆东街22号", "100010", "", ""},
            // "Tech books" is unquoted: only a comma separates values.
            {"OReilly", "Tim", "555-0100", "Sebastopol", "95472", "Tech books", ""},
        };
        QCOMPARE(records.size(), expected.size());
        for (int i = 0; i < records.size(); ++i) {
            // No value spans lines here, so record i starts on line i + 1.
            QCOMPARE(records.at(i).line, i + 1);
            QCOMPARE(records.at(i).values, expected.at(i));
        }
    }

    // Our GB18030 is byte for byte what a code page 936 system writes, and carries what GBK cannot.
    void gb18030MatchesCodePage936()
    {
        const QByteArray gbk = readAll(testData(QStringLiteral("text/authors-gbk.csv")));
        // decodeText has to recognise the GB18030 bytes, and encoding the text again has to give
        // the same bytes.
        const QString text = decodeText(gbk);
        QVERIFY(text.contains(QStringLiteral("钱锺书")));
        QCOMPARE(encodeGb18030(text), gbk);
        // Characters outside GBK, one of them outside the BMP, which GB18030 writes in four bytes.
        const QString beyondGbk = QStringLiteral("𠀀€ ñ ア 한");
        QCOMPARE(decodeGb18030(encodeGb18030(beyondGbk)), beyondGbk);
        QCOMPARE(decodeText(encodeGb18030(beyondGbk)), beyondGbk); // not mistaken for UTF-8
    }

    // ---- Query2CSV ----

    void query2csvWritesThePlainFormat()
    {
        Database db;
        // NULL values are written as empty values.
        db.addAuthor({"A", "B", QVariant(), "C", "D", QVariant()});
        db.addAuthor({"人民文学出版社", "鲁迅", "13800138000", "", "100705", "1,000"});
        FDQuery query(&db.connection);
        query.Open(authorExportSql());
        const QString path = db.folder.file(QStringLiteral("out.csv"));
        Query2CSV(query, path);
        // The first line is the column names, then one line per row; only "1,000" needs quotes.
        QCOMPARE(readAll(path), crlf({"mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,", "A,B,,C,D,,",
                                      "人民文学出版社,鲁迅,13800138000,,100705,\"1,000\","}));
        QVERIFY(query.Eof()); // the cursor is left behind the last row
    }

    void query2csvLargeResultKeepsEveryRowInOrder()
    {
        // More rows than one step of the export, some already read by a view: every row once, in order.
        Database db;
        QStringList expected{QStringLiteral("mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,")};
        db.connection.StartTransaction();
        // Ten thousand inserts inside one transaction, committed once.
        for (int i = 0; i < 10000; ++i) {
            const QString name = QStringLiteral("作者%1").arg(i);
            db.addAuthor({name, QStringLiteral("a,b"), QString::number(i), QVariant(), QStringLiteral("x\"y"),
                          QStringLiteral("备注")});
            // The comma and the quote force both kinds of quoting on every line.
            expected.append(name + QStringLiteral(",\"a,b\",%1,,\"x\"\"y\",备注,").arg(i));
        }
        db.connection.Commit();
        FDQuery query(&db.connection);
        query.Open(authorExportSql());
        // The query holds up to 5,000 rows before the export starts; held records how many it has.
        query.fetchMore(5000);
        const int held = query.fetchedCount();
        const QString path = db.folder.file(QStringLiteral("out.csv"));
        // Query2CSV returns the number of rows written.
        QCOMPARE(Query2CSV(query, path), 10000);
        QCOMPARE(readAll(path), crlf(expected));
        QVERIFY(query.Eof());
        // The count of held rows is unchanged: rows beyond those were written straight to the file
        // without being added to the query.
        QCOMPARE(query.fetchedCount(), held); // the rest went to the file without being kept
    }

    // Every kind of value is written as the data layer reads it, whether the row was already held
    // by the query or comes straight from the statement.
    void query2csvWritesEveryKindOfValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("asText"); // stored as text even when its bytes are no valid UTF-8
        QTest::addColumn<QString>("expected");
        QTest::newRow("GBK") << QVariant(QStringLiteral("人民文学出版社")) << false
                             << QStringLiteral("人民文学出版社");
        QTest::newRow("quotes and separators") << QVariant(QStringLiteral("钱锺书说,\"围城\"\t")) << false
                                               << QStringLiteral("钱锺书说,\"围城\"\t");
        QTest::newRow("beyond GBK") << QVariant(QStringLiteral("€ ñ ア 한 \u0080 \uFFFD")) << false
                                    << QStringLiteral("€ ñ ア 한 \u0080 \uFFFD");
        QTest::newRow("beyond the BMP")
            << QVariant(QStringLiteral("𠀀😀x")) << false << QStringLiteral("𠀀😀x");
        QTest::newRow("byte-order mark inside")
            << QVariant(QStringLiteral("a\uFEFFb")) << false << QStringLiteral("a\uFEFFb");
        // A byte-order mark at the start of a value is written as its UTF-8 bytes.
        QTest::newRow("byte-order mark first") << QVariant(QStringLiteral("\uFEFFab")) << false
                                               << QString::fromUtf8("\xEF\xBB\xBF"
                                                                    "ab");
        const QByteArray broken("a\xFF\xE4\xB8,\xED\xA0\x80\xC0\xAF"
                                "b\xF0\x9F\x98");
        // CAST(?1 AS TEXT) stores the bytes as SQLite text, which the export must write as
        // QString::fromUtf8 decodes them.
        QTest::newRow("invalid UTF-8 text") << QVariant(broken) << true << QString::fromUtf8(broken);
        QTest::newRow("blob") << QVariant(QByteArray("中文 blob")) << false << QStringLiteral("中文 blob");
        QTest::newRow("integer") << QVariant(qlonglong(-42)) << false << QStringLiteral("-42");
        QTest::newRow("real") << QVariant(3.25) << false << QStringLiteral("3.25");
        // NULL and the empty text both give an empty value.
        QTest::newRow("NULL") << QVariant() << false << QString();
        QTest::newRow("empty text") << QVariant(QStringLiteral("")) << false << QString();
        // Each line is longer than the block the export writes at a time.
        const QString longText(170000, u'书');
        QTest::newRow("longer than a block") << QVariant(longText) << false << longText;
    }

    void query2csvWritesEveryKindOfValue()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, asText);
        QFETCH(QString, expected);
        Database db;
        FDQuery query(&db.connection);
        query.Params = {value};
        // A recursive common table expression gives 70 rows, each with the same bound value ?1 in
        // column v.
        query.Open(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) "
                           "SELECT i, %1 AS v FROM n")
                .arg(asText ? QStringLiteral("CAST(?1 AS TEXT)") : QStringLiteral("?1")));
        const int held = query.fetchedCount();
        // After Open the query holds some rows but not all, so both the held rows and rows read
        // straight from the statement are written.
        QVERIFY(held > 0 && held < 70); // both ways of reading a row are used
        QStringList lines{QStringLiteral("i,v,")};
        for (int i = 1; i <= 70; ++i)
            lines.append(csvLine({QString::number(i), expected}));
        const QString path = db.folder.file(QStringLiteral("out.csv"));
        QCOMPARE(Query2CSV(query, path), 70);
        QCOMPARE(readAll(path), crlf(lines));
    }

    void query2csvEmptyAndClosed()
    {
        Database db;
        FDQuery query(&db.connection);
        const QString path = db.folder.file(QStringLiteral("out.csv"));
        // A closed query writes nothing, neither creating a file nor touching one that is there.
        Query2CSV(query, path); // closed: nothing written, nothing created
        QVERIFY(!QFile::exists(path));
        writeFile(path, "keep me");
        Query2CSV(query, path);
        QCOMPARE(readAll(path), QByteArray("keep me"));

        query.Open(authorExportSql());
        // An open query with no rows still writes its header line.
        Query2CSV(query, path); // open but empty: the header alone
        QCOMPARE(readAll(path), crlf({"mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,"}));
    }

    void query2csvUnwritableFileThrows()
    {
        Database db;
        FDQuery query(&db.connection);
        query.Open(authorExportSql());
        // The folder "missing" does not exist: Query2CSV throws DataError, and exportAuthors turns
        // it into an error that names the path.
        QVERIFY_THROWS_EXCEPTION(DataError,
                                 Query2CSV(query, db.folder.file(QStringLiteral("missing/out.csv"))));
        const Result<int> result =
            exportAuthors(query, db.folder.file(QStringLiteral("missing/out.csv")), AuthorFormat::Csv);
        QVERIFY(!result.ok());
        QVERIFY(result.error().contains(QStringLiteral("missing/out.csv")));
    }

    // ---- backup ----

    // On another file system the kernel cannot copy between the two files itself: the backup is
    // still the database byte for byte, and restoring from there brings it back.
    void backupOnAnotherFileSystem()
    {
        Database db;
        db.connection.StartTransaction();
        // 600 rows of 2,000 three-byte UTF-8 characters, about 6 KB a row and 3.6 MB in all,
        // enough for the check at the copy below.
        for (int i = 0; i < 600; ++i)
            db.addAuthor({QStringLiteral("作者%1").arg(i), QString(2000, u'述')});
        db.connection.Commit();
        // /dev/shm, when it is a file system other than the test folder's; otherwise the test is
        // skipped.
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/zendok-XXXXXX"));
        if (!elsewhere.isValid() ||
            QStorageInfo(elsewhere.path()).device() == QStorageInfo(db.folder.path()).device())
            QSKIP("no second file system (/dev/shm) to copy to");
        const QString database = databasePath(db.connection);
        const QString backup = elsewhere.filePath(QStringLiteral("Zendok.bak"));
        backupDatabase(db.connection, backup);
        const QByteArray saved = readAll(database);
        QVERIFY(saved.size() > 3 * 1024 * 1024); // several steps of the copy
        QCOMPARE(readAll(backup), saved);

        // The rows are deleted before the restore so that getting them back shows the restore did
        // it.
        db.connection.ExecSQL(QStringLiteral("delete from wldw"));
        restoreDatabase(db.connection, backup);
        QCOMPARE(readAll(database), saved);
        // Read through a second connection, so the restored file is what the database now serves.
        QCOMPARE(Database::authors().size(), 600);
    }

    // ---- author import from comma-separated text ----

    void csvImportFixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("failedLine");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("notes"); // the last column, beizhu
        // The encoding fixtures' line 4 holds "Tech books" unquoted, as spreadsheet programs write it.
        const QStringList names = {"人民文学出版社", "三联书店", "OReilly"};
        const QStringList notes = {"中国现代文学", "", "Tech books"};
        // Three rows, since the header line is never imported.
        QTest::newRow("UTF-8") << "text/authors-utf8.csv" << 3 << 0 << names << notes;
        QTest::newRow("GB18030") << "text/authors-gbk.csv" << 3 << 0 << names << notes;
        QTest::newRow("UTF-8 with BOM") << "text/authors-utf8-bom.csv" << 3 << 0 << names << notes;
        QTest::newRow("UTF-16LE") << "text/authors-utf16le-bom.csv" << 3 << 0 << names << notes;
        QTest::newRow("UTF-16BE") << "text/authors-utf16be-bom.csv" << 3 << 0 << names << notes;
        QTest::newRow("quoted, trailing empty line")
            << "text/authors-quoted-trailing-empty-line.csv" << 2 << 0
            << QStringList{"Smith, Jones & Co", "A"} << QStringList{"He said \"hi\"", "F"};
        // Line 3 ("bad row with blanks,...") holds six values once blanks no longer split them.
        QTest::newRow("blanks in line 3")
            << "text/authors-bad-line-3.csv" << 3 << 0 << QStringList{"ok1", "bad row with blanks", "never"}
            << QStringList{"y", "y", "y"};
    }

    void csvImportFixtures()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        QFETCH(int, failedLine);
        QFETCH(QStringList, names);
        QFETCH(QStringList, notes);
        Database db;
        FDQuery query(&db.connection);
        QList<int> progress;
        // The progress callback is called once per imported row with that row's file line.
        const Result<ImportReport> result =
            SaveToDB(query, testData(file), [&](int line) { progress.append(line); });
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result->count, count);
        QCOMPARE(result->stoppedAt, failedLine);
        // The report is complete exactly when no line stopped it.
        QCOMPARE(result->complete(), failedLine == 0);
        if (failedLine)
            QVERIFY2(result->stopReason.startsWith(QStringLiteral("第%1行").arg(failedLine)),
                     qPrintable(result->stopReason));
        QCOMPARE(progress.size(), count);
        const Rows rows = Database::authors();
        QStringList stored;
        QStringList storedNotes;
        // The first and the last column, mingchen and beizhu, of each stored author.
        for (const QStringList &row : rows) {
            stored.append(row.first());
            storedNotes.append(row.last());
        }
        QCOMPARE(stored, names);
        QCOMPARE(storedNotes, notes);
    }

    // As spreadsheet programs write values: only a comma outside quotes separates them, blanks
    // around a value go, blanks inside stay; quotes keep everything between them.
    void csvImportKeepsBlanksInsideValues()
    {
        Database db;
        const QString path = db.folder.file(QStringLiteral("in.csv"));
        writeFile(path, crlf({csvLine(header),
                              "Tech books , 鲁迅 ,\t010 6400 2710,北京市 海淀区,\" 100 080 \",a\tb  c"}));
        FDQuery query(&db.connection);
        const Result<ImportReport> result = SaveToDB(query, path);
        QVERIFY2(complete(result), qPrintable(problemOf(result)));
        QCOMPARE(Database::authors(),
                 (Rows{{"Tech books", "鲁迅", "010 6400 2710", "北京市 海淀区", " 100 080 ", "a\tb  c"}}));
    }

    void csvImportKeepsQuotedValues()
    {
        Database db;
        FDQuery query(&db.connection);
        QVERIFY(complete(
            SaveToDB(query, testData(QStringLiteral("text/authors-quoted-trailing-empty-line.csv")))));
        QCOMPARE(Database::authors(),
                 (Rows{{"Smith, Jones & Co", "Smith", "555", "12 Main St", "10001", "He said \"hi\""},
                       {"A", "B", "C", "D", "E", "F"}}));
        // The import runs its inserts on the caller's query and leaves it closed, with the INSERT
        // statement still its SQL.
        QVERIFY(!query.Active());
        QVERIFY(query.SQL.Text().startsWith(QStringLiteral("INSERT INTO wldw")));
    }

    void csvImportLineRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("failedLine");
        const QByteArray head = "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n";
        // The first line is the header whatever it holds, so a file of one line imports nothing.
        QTest::newRow("header line never imported") << QByteArray("a,b,c,d,e,f,\r\n") << 0 << 0;
        QTest::newRow("empty lines skipped") << head + "\r\na,b,c,d,e,f,\r\n\r\n\r\n" << 1 << 0;
        QTest::newRow("six values without the last comma") << head + "a,b,c,d,e,f\r\n" << 1 << 0;
        QTest::newRow("five values") << head + "a,b,c,d,e,\r\nx,x,x,x,x,x,\r\n" << 0 << 2;
        // A seventh value that is not empty is not dropped, so the line fails.
        QTest::newRow("seventh value not dropped") << head + "a,b,c,d,e,f,g\r\n" << 0 << 2;
        QTest::newRow("blank inside a value") << head + "ok,b,c,d,e,f,\r\nTech books,b,c,d,e,f,\r\n"
                                              << 2 << 0;
        // Unquoted, "Smith, Jones" is two values, which makes seven.
        QTest::newRow("unquoted comma makes a seventh value")
            << head + "ok,b,c,d,e,f,\r\nSmith, Jones,b,c,d,e,f,\r\n"
            << 1 << 3;
        QTest::newRow("quoted line break, then a bad line")
            << head + "\"two\r\nlines\",b,c,d,e,f,\r\nbad,\r\n"
            << 1 << 4;
    }

    void csvImportLineRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        QFETCH(int, failedLine);
        Database db;
        const QString path = db.folder.file(QStringLiteral("in.csv"));
        writeFile(path, content);
        FDQuery query(&db.connection);
        const Result<ImportReport> result = SaveToDB(query, path);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result->count, count);
        QCOMPARE(result->stoppedAt, failedLine);
        QCOMPARE(Database::authors().size(), count);
    }

    // A row the database refuses: the lines before it are committed, nothing after it is written.
    void csvImportDatabaseFailure()
    {
        Database db;
        db.rejectAuthor(QStringLiteral("boom"));
        const QString path = db.folder.file(QStringLiteral("in.csv"));
        writeFile(path, crlf({csvLine(header), "one,b,c,d,e,f,", "two,b,c,d,e,f,", "boom,b,c,d,e,f,",
                              "after,b,c,d,e,f,"}));
        FDQuery query(&db.connection);
        const Result<ImportReport> result = SaveToDB(query, path);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result->count, 2);
        QCOMPARE(result->stoppedAt, 4);
        QVERIFY2(result->stopReason.contains(QStringLiteral("rejected by test")),
                 qPrintable(result->stopReason));
        QCOMPARE(Database::authors().size(), 2);
        // The failed import leaves no transaction open, and the next insert goes through.
        QVERIFY(!db.connection.InTransaction());
        db.addAuthor({"later", "", "", "", "", ""}); // the connection works on
        QCOMPARE(Database::authors().size(), 3);
    }

    void csvImportUnreadableFile()
    {
        Database db;
        FDQuery query(&db.connection);
        const Result<ImportReport> result =
            SaveToDB(query, db.folder.file(QStringLiteral("nothing-here.csv")));
        QVERIFY(!result.ok());
        // A file that cannot be read is an error, not a cancel.
        QVERIFY(!result.cancelled());
        QVERIFY(!result.error().isEmpty());
        QVERIFY(Database::authors().isEmpty());
    }

    // Thousands of lines: one transaction, progress for each.
    void csvImportManyLines()
    {
        Database db;
        QStringList lines{csvLine(header)};
        for (int i = 0; i < 5000; ++i)
            lines.append(csvLine({QStringLiteral("作者%1").arg(i), "b", "c", "d", "e", "f"}));
        const QString path = db.folder.file(QStringLiteral("many.csv"));
        writeFile(path, crlf(lines));
        FDQuery query(&db.connection);
        int last = 0;
        const Result<ImportReport> result = SaveToDB(query, path, [&](int line) { last = line; });
        QVERIFY2(complete(result), qPrintable(problemOf(result)));
        QCOMPARE(result->count, 5000);
        QCOMPARE(last, 5001);
        QCOMPARE(scalar(db.connection, QStringLiteral("select count(*) from wldw")).toInt(), 5000);
    }

    // ---- cancelling an import ----

    // A cancel stops an import at the next row or block, also in the pass over the file before the
    // first row (the CSV encoding check, the .xlsx check): the rows it wrote are rolled back. The
    // progress counted the bytes read.
    void cancelledImportStoresNothing_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("cancelAtRow"); // 0: before the import starts
        for (const char *format : {"csv", "xml", "xlsx"}) {
            QTest::addRow("%s, after two rows", format) << format << 2;
            QTest::addRow("%s, before the first", format) << format << 0;
        }
    }

    void cancelledImportStoresNothing()
    {
        QFETCH(QString, format);
        QFETCH(int, cancelAtRow);
        Database db;
        // The workbook fixture is the default; CSV and XML get three authors written on the spot.
        QString path = testData(QStringLiteral("workbooks/authors.xlsx"));
        if (format == u"csv") {
            path = db.folder.file(QStringLiteral("in.csv"));
            writeFile(path, crlf({csvLine(header), "one,b,c,d,e,f,", "two,b,c,d,e,f,", "three,b,c,d,e,f,"}));
        } else if (format == u"xml") {
            for (const char *name : {"one", "two", "three"})
                db.addAuthor({name, "b", "c", "d", "e", "f"});
            FDQuery query(&db.connection);
            path = db.folder.file(QStringLiteral("authors.XML"));
            // For XML the authors are exported and then deleted, so the file holds three rows and
            // the table none.
            QVERIFY(exportAuthors(query, path, AuthorFormat::Xml).ok());
            db.connection.ExecSQL(QStringLiteral("delete from wldw"));
        }
        JobProgress job;
        // With 0 the job is cancelled before the import starts.
        if (cancelAtRow == 0)
            job.cancel();
        int rows = 0;
        // The callback cancels on its cancelAtRow-th call.
        const ImportProgress cancelling = [&](int) {
            if (++rows == cancelAtRow)
                job.cancel();
        };
        FDQuery query(&db.connection);
        const Result<ImportReport> result =
            format == u"xlsx"
                ? importAuthorsFromWorkbook(db.connection, path, cancelling, &job)
                : importAuthors(query, path, format == u"csv" ? AuthorFormat::Csv : AuthorFormat::Xml,
                                cancelling, &job);
        QVERIFY(!result.ok());
        QVERIFY(result.cancelled());
        QCOMPARE(result.error(), QStringLiteral("已取消导入，这次导入的记录都没有保存。"));
        // No progress is reported after the cancel, and none at all when the job was cancelled
        // first.
        QCOMPARE(rows, cancelAtRow);
        QCOMPARE(Database::authors(), Rows());
        QVERIFY(!db.connection.InTransaction());
        // The total is set even when cancelled first, by the pass over the file before the first
        // row.
        QVERIFY(job.total() > 0);
        if (cancelAtRow > 0)
            QVERIFY(job.done() > 0 && job.done() <= job.total());
    }

    // ---- export and import back ----

    void csvRoundTrip()
    {
        Database db;
        for (const QVariantList &author : trickyAuthors)
            db.addAuthor(author);
        FDQuery query(&db.connection);
        const QString path = db.folder.file(QStringLiteral("authors.csv"));
        const Result<int> exported = exportAuthors(query, path, AuthorFormat::Csv);
        QVERIFY2(exported.ok(), qPrintable(exported.error()));
        QCOMPARE(*exported, 2);
        const Result<ImportReport> imported = SaveToDB(query, path);
        QVERIFY2(complete(imported), qPrintable(problemOf(imported)));
        QCOMPARE(imported->count, 2);
        const Rows rows = Database::authors();
        // The import appends the two authors again under new keys, so the table holds four rows.
        QCOMPARE(rows.size(), 4); // added again under new keys
        Rows expected = rows.mid(0, 2);
        // Row 1's dianhua was NULL; through CSV it comes back as the empty text.
        expected[1][2] = QString(); // a NULL comes back as the empty text
        QCOMPARE(rows.mid(2), expected);
    }

    void xmlRoundTripKeepsEverything()
    {
        Database db;
        for (const QVariantList &author : trickyAuthors)
            db.addAuthor(author);
        // Values of other SQLite types in the author columns: control characters, NULL, an
        // integer, a real, a blob of a zero and a 0xFF byte, and U+FFFF.
        db.addAuthor(
            {"controls \x01\x02\x1f", QVariant(), qlonglong(42), 1.25, QByteArray("\x00\xff", 2), "\uFFFF"});
        // A row of NULLs only.
        db.addAuthor({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
        FDQuery query(&db.connection);
        const QString path = db.folder.file(QStringLiteral("authors.XML"));
        const Result<int> exported = exportAuthors(query, path, AuthorFormat::Xml);
        QVERIFY2(exported.ok(), qPrintable(exported.error()));
        QCOMPARE(*exported, 4);
        const Result<ImportReport> imported = importAuthors(query, path, AuthorFormat::Xml);
        QVERIFY2(complete(imported), qPrintable(problemOf(imported)));
        QCOMPARE(imported->count, 4);
        QStringList typed;
        for (const QString &column : header)
            typed << QStringLiteral("typeof(%1)||':'||quote(%1)").arg(column);
        const Rows rows =
            Database::read(QStringLiteral("select %1 from wldw order by Id").arg(typed.join(u',')));
        QCOMPARE(rows.size(), 8);
        // Rows 4 to 7, the imported ones, must equal rows 0 to 3 type for type.
        QCOMPARE(rows.mid(4), rows.mid(0, 4));
        QCOMPARE(rows.at(3).at(0), QStringLiteral("null:NULL"));
        // The empty text of row 1's dizhi stays text and does not become NULL.
        QCOMPARE(rows.at(1).at(3), QStringLiteral("text:''"));
    }

    void xmlFileCarriesNamesAndTypes()
    {
        Database db;
        FDQuery query(&db.connection);
        const QString path = db.folder.file(QStringLiteral("empty.XML"));
        QVERIFY(exportAuthors(query, path, AuthorFormat::Xml).ok());
        // Even with no rows the file carries each column's name and declared type.
        const Dataset data = loadDatasetXml(path);
        QCOMPARE(data.fields.size(), 6);
        QStringList names;
        for (const DatasetField &field : data.fields)
            names << field.name;
        QCOMPARE(names, header);
        QCOMPARE(data.fields.at(2).type, QStringLiteral("varchar(12)"));
        QCOMPARE(data.fields.at(5).type, QStringLiteral("TEXT"));
        QVERIFY(data.rows.isEmpty());
        const Result<ImportReport> imported = importAuthorsXml(db.connection, path);
        QVERIFY2(complete(imported), qPrintable(problemOf(imported)));
        // A file with fields and no rows imports nothing, as a complete import.
        QCOMPARE(imported->count, 0);
    }

    void xmlBadFiles_data()
    {
        QTest::addColumn<QByteArray>("xml");
        const QByteArray fields =
            "<fields><field name=\"a\" type=\"TEXT\"/><field name=\"b\" type=\"TEXT\"/></fields>";
        const QByteArray open = "<dataset format=\"zendok-dataset\" version=\"1\">";
        QTest::newRow("not well-formed") << open + fields + "<rows><row><v>x</v><v>y</v></row><row><v>z";
        QTest::newRow("foreign root") << QByteArray("<DATAPACKET Version=\"2.0\"><METADATA/></DATAPACKET>");
        QTest::newRow("unknown version") << QByteArray("<dataset format=\"zendok-dataset\" version=\"9\"/>");
        QTest::newRow("no rows part") << open + fields + "</dataset>";
        // A row with three values for two fields.
        QTest::newRow("too many values in a row")
            << open + fields +
                   "<rows><row><v>x</v><v>y</v></row><row><v>1</v><v>2</v><v>3</v></row></rows></dataset>";
        // A value marked as integer that does not read as one.
        QTest::newRow("bad integer") << open + fields +
                                            "<rows><row><v kind=\"integer\">x</v><v/></row></rows></dataset>";
        QTest::newRow("bad base64")
            << open + fields + "<rows><row><v encoding=\"base64\">*</v><v/></row></rows></dataset>";
        // Seven fields, one more than the author columns.
        QTest::newRow("seven columns") << open + "<fields>" +
                                              QByteArray("<field name=\"c\" type=\"TEXT\"/>").repeated(7) +
                                              "</fields><rows/></dataset>";
        QTest::newRow("empty file") << QByteArray();
    }

    // A malformed or foreign file imports nothing at all.
    void xmlBadFiles()
    {
        QFETCH(QByteArray, xml);
        Database db;
        const QString path = db.folder.file(QStringLiteral("bad.XML"));
        writeFile(path, xml);
        const Result<ImportReport> result = importAuthorsXml(db.connection, path);
        QVERIFY(!result.ok());
        QVERIFY(!result.cancelled());
        QVERIFY(!result.error().isEmpty());
        QVERIFY(Database::authors().isEmpty());
    }

    // An entity whose text the file does not hold would read as nothing, and the value would be
    // stored cut short: the file is refused with the message of any malformed file, and the
    // authors stored before stay as they were.
    void xmlEntityWithoutItsText_data()
    {
        QTest::addColumn<QByteArray>("doctype");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("says");
        QTest::newRow("undefined, document type kept in another file")
            << QByteArray("<!DOCTYPE dataset SYSTEM \"dataset.dtd\">") << 5 << "未定义的实体 &foo;";
        QTest::newRow("defined as another file")
            << QByteArray("<!DOCTYPE dataset [<!ENTITY foo SYSTEM \"foo.txt\">]>") << 2
            << "外部实体 &foo; 的内容不在文件中";
        QTest::newRow("undefined, no document type") << QByteArray() << 5 << "Entity 'foo' not declared.";
    }

    void xmlEntityWithoutItsText()
    {
        QFETCH(QByteArray, doctype);
        QFETCH(int, line);
        QFETCH(QString, says);
        Database db;
        db.addAuthor({"已有", "", "", "", "", ""});
        const QString path = db.folder.file(QStringLiteral("entity.XML"));
        writeFile(path, "<?xml version=\"1.0\"?>\n" + doctype +
                            "\n<dataset format=\"zendok-dataset\" version=\"1\"><fields>"
                            "<field name=\"mingchen\" type=\"TEXT\"/></fields>\n<rows><row><v>one</v></row>\n"
                            "<row><v>Smith &foo; Co</v></row></rows></dataset>");
        const Result<ImportReport> result = importAuthorsXml(db.connection, path);
        QVERIFY(!result.ok());
        // The message is the prefix for a malformed file, its line and what the reader said.
        QCOMPARE(result.error(), QStringLiteral("XML 文件第%1行有错误：%2").arg(line).arg(says));
        QCOMPARE(Database::authors(), (Rows{{"已有", "", "", "", "", ""}}));
    }

    void xmlEntityDeclaredInTheFile()
    {
        const Dataset data = parseDatasetXml(
            "<!DOCTYPE dataset [<!ENTITY co \"&amp; Co\">]><dataset format=\"zendok-dataset\" version=\"1\">"
            "<fields><field name=\"mingchen\" type=\"TEXT\"/></fields><rows><row><v>Smith "
            "&co;</v></row></rows></dataset>");
        // An entity declared in the file expands, and the &amp; inside it becomes "&".
        QCOMPARE(data.rows.value(0).value(0).toString(), QStringLiteral("Smith & Co"));
    }

    void xmlFewerColumnsAndFailingRecord()
    {
        Database db;
        db.rejectAuthor(QStringLiteral("boom"));
        const QString path = db.folder.file(QStringLiteral("two.XML"));
        writeFile(
            path,
            "<?xml version=\"1.0\"?><dataset format=\"zendok-dataset\" version=\"1\"><fields>"
            "<field name=\"mingchen\" type=\"string(50)\"/><field name=\"fuzheren\" type=\"string(50)\"/>"
            "</fields><rows><row><v>one</v><v/></row><row><v>boom</v><v>x</v></row>"
            "<row><v>after</v><v>x</v></row></rows></dataset>");
        // The file names two of the six columns: the others are stored as NULL, and the empty <v/>
        // as the empty text.
        const Result<ImportReport> result = importAuthorsXml(db.connection, path);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result->count, 1);
        // Here the stop is counted in records, not lines: the whole file is one line, and "boom"
        // is record 2.
        QCOMPARE(result->stoppedAt, 2);
        QVERIFY(result->stopReason.startsWith(QStringLiteral("第2条记录")));
        QCOMPARE(Database::authors(), (Rows{{"one", "", nullMark, nullMark, nullMark, nullMark}}));
    }

    // ---- workbook readers ----

    void workbookNumbersAndDates_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("text");
        QTest::newRow("date") << 42066.0 << false << "2015/3/3";
        // 0.5208912037 of a day is 45,005 seconds, 12:30:05.
        QTest::newRow("date and time") << 42066.5208912037 << false << "2015/3/3 12:30:05";
        // 0.3368055… of a day is 29,100 seconds, 8:05:00.
        QTest::newRow("time of day") << 0.3368055555555556 << false << "8:05:00";
        // In the 1900 calendar serial 60 is the 29 February 1900 that never was, so 59 and 61 are
        // neighbouring real days.
        QTest::newRow("before the missing leap day") << 59.0 << false << "1900/2/28";
        QTest::newRow("after it") << 61.0 << false << "1900/3/1";
        // The 1904 calendar starts 1,462 days later: 42066 − 1462 = 40604 gives the same date.
        QTest::newRow("1904 calendar") << 40604.0 << true << "2015/3/3";
        QTest::newRow("last day") << 2958465.0 << false << "9999/12/31";
        // A serial outside the date range is written as the number.
        QTest::newRow("out of range is a number") << -1.5 << false << "-1.5";
    }

    void workbookNumbersAndDates()
    {
        QFETCH(double, serial);
        QFETCH(bool, date1904);
        QFETCH(QString, text);
        QCOMPARE(workbooktext::fromSerial(serial, date1904), text);
    }

    void workbookNumberText()
    {
        // A large whole number is written without an exponent.
        QCOMPARE(workbooktext::number(13800138000.0), QStringLiteral("13800138000"));
        QCOMPARE(workbooktext::number(1.5), QStringLiteral("1.5"));
        QCOMPARE(workbooktext::number(100705.0), QStringLiteral("100705"));
        // 0.1 + 0.2 gives 0.30000000000000004 as a double, written as 0.3.
        QCOMPARE(workbooktext::number(0.1 + 0.2), QStringLiteral("0.3"));
        // cellName takes the row, then the column: column 28 is 26 + 2, "AB".
        QCOMPARE(workbooktext::cellName(12, 2), QStringLiteral("B12"));
        QCOMPARE(workbooktext::cellName(1, 28), QStringLiteral("AB1"));
    }

    void workbookDateFormats_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("isDate");
        QTest::newRow("General") << "General" << false;
        QTest::newRow("number") << "#,##0.00" << false;
        QTest::newRow("percent") << "0%" << false;
        QTest::newRow("scientific") << "0.00E+00" << false;
        QTest::newRow("text") << "@" << false;
        // Letters quoted or escaped with a backslash are text, not date parts; bracketed colours
        // and locales do not count, but [h] is elapsed time.
        QTest::newRow("quoted letters") << "0.0\" days\"" << false;
        QTest::newRow("escaped letter") << "0\\h" << false;
        QTest::newRow("colour") << "[Red]0.00" << false;
        QTest::newRow("currency with locale") << "[$¥-804]#,##0.00" << false;
        QTest::newRow("yyyy/m/d") << "yyyy/m/d" << true;
        QTest::newRow("Chinese date") << "yyyy\"年\"m\"月\"d\"日\"" << true;
        QTest::newRow("locale and date") << "[$-804]yyyy-mm-dd" << true;
        QTest::newRow("time") << "h:mm AM/PM" << true;
        QTest::newRow("elapsed hours") << "[h]:mm:ss" << true;
        // Only the first section of the code decides.
        QTest::newRow("date only in the negative section") << "0;yyyy" << false;
    }

    void workbookDateFormats()
    {
        QFETCH(QString, code);
        QFETCH(bool, isDate);
        QCOMPARE(workbooktext::isDateFormat(code), isDate);
    }

    void workbookCells_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        for (const char *file : {"workbooks/cells.xlsx", "workbooks/cells.xls"}) {
            const QString f = QString::fromLatin1(file);
            auto row = [&](const char *name, int r, int c, const QString &text) {
                QTest::addRow("%s %s", file, name) << f << r << c << text;
            };
            row("heading of the first worksheet", 1, 1, "名称");
            row("large integer", 2, 2, "13800138000");
            row("fraction", 3, 2, "1.5");
            row("postcode", 4, 2, "100705");
            row("custom date format", 5, 2, "2015/3/3");
            row("built-in date format", 6, 2, "2015/3/3");
            row("Chinese date format", 7, 2, "2008/8/8");
            row("date and time", 8, 2, "2015/3/3 12:30:05");
            row("time", 9, 2, "8:05:00");
            row("blanks kept by the reader", 12, 2, "  前后有空格  ");
            row("quote", 13, 2, "O'Reilly");
            row("percent is a number", 14, 2, "0.25");
            row("empty cell", 16, 2, "");
            // A cell far outside the sheet reads as empty text, not as an error.
            row("outside the sheet", 400, 30, "");
        }
        for (const char *file : {"workbooks/cells.xlsx", "workbooks/cells.xls"}) {
            QTest::addRow("%s boolean true", file) << QString::fromLatin1(file) << 10 << 2 << "TRUE";
            QTest::addRow("%s boolean false", file) << QString::fromLatin1(file) << 11 << 2 << "FALSE";
        }
        // A formula cell gives the value cached with it.
        QTest::newRow("xlsx formula, cached number") << "workbooks/cells.xlsx" << 15 << 2 << "27600276000";
        QTest::newRow("xlsx formula, cached text") << "workbooks/cells.xlsx" << 15 << 3 << "整数!";
        QTest::newRow("xlsx shared rich text")
            << "workbooks/authors.xlsx" << 2 << 5 << "北京市朝阳门内大街166号";
        // A General number stays a number even when it would make a date.
        QTest::newRow("xlsx General number, not a date") << "workbooks/authors.xlsx" << 5 << 7 << "42066";
        QTest::newRow("xls General number, not a date") << "workbooks/authors.xls" << 5 << 7 << "42066";
        // Formula cells give the result stored with the formula, in both formats alike.
        for (const char *file : {"workbooks/formulas.xls", "workbooks/formulas.xlsx"}) {
            const QString f = QString::fromLatin1(file);
            auto row = [&](const char *name, int r, int c, const QString &text) {
                QTest::addRow("%s %s", file, name) << f << r << c << text;
            };
            row("number in column A", 2, 1, "1");
            row("text", 2, 2, "人民文学出版社");
            row("plain text beside formulas", 2, 3, "鲁迅");
            row("large number", 2, 4, "13800138000");
            row("integer", 2, 6, "100705");
            row("text longer than one record", 2, 7, QString(4200, u'长'));
            row("text in column A", 3, 1, "甲乙");
            row("error", 3, 2, "#DIV/0!");
            row("boolean true", 3, 3, "TRUE");
            row("fraction", 3, 4, "1.5");
            row("empty text", 3, 5, "");
            row("date format", 3, 6, "2015/3/3");
            row("boolean false", 3, 7, "FALSE");
            row("same formula in two rows, first", 4, 1, "40");
            row("same formula in two rows, second", 5, 1, "50");
            row("blanks kept by the reader", 4, 2, "  前后有空格  ");
        }
        // Excel 95 (BIFF5): texts in the workbook's code page, small streams in the mini stream.
        const QString biff5 = QStringLiteral("workbooks/formulas-biff5.xls");
        QTest::newRow("BIFF5 text in column A") << biff5 << 2 << 1 << "Café Müller";
        QTest::newRow("BIFF5 number") << biff5 << 2 << 2 << "13800138000";
        QTest::newRow("BIFF5 error") << biff5 << 2 << 3 << "#DIV/0!";
        QTest::newRow("BIFF5 boolean") << biff5 << 2 << 4 << "TRUE";
        QTest::newRow("BIFF5 date format") << biff5 << 2 << 5 << "2015/3/3";
        QTest::newRow("BIFF5 empty text") << biff5 << 2 << 6 << "";
        QTest::newRow("BIFF5 fraction") << biff5 << 2 << 7 << "1.5";
        QTest::newRow("BIFF5 number in column A") << biff5 << 3 << 1 << "30";
    }

    void workbookCells()
    {
        QFETCH(QString, file);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        // openWorkbook picks the reader for the file; cellText takes the row and column from 1.
        const auto reader = openWorkbook(testData(file));
        QCOMPARE(reader->cellText(row, column), text);
        reader->close();
    }

    void workbookBadFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("says");
        QTest::newRow("text renamed .xls") << "workbooks/not-a-workbook.xls"
                                           << "不是 Excel 工作簿";
        QTest::newRow("zip that is no workbook") << "workbooks/not-a-workbook.xlsx"
                                                 << "不是 Excel 工作簿";
        QTest::newRow("truncated xlsx") << "workbooks/truncated.xlsx"
                                        << "损坏";
        QTest::newRow("corrupt sheet data") << "workbooks/corrupt-sheet.xlsx"
                                            << "损坏";
        QTest::newRow("missing file") << "workbooks/no-such-file.xlsx"
                                      << "无法打开";
    }

    void workbookBadFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, says);
        try {
            // openWorkbook must throw DataError, with the message holding the given marker text.
            openWorkbook(testData(file));
            QFAIL("the file opened as a workbook");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        }
        Database db;
        // The import of the same file fails without storing anything.
        const Result<ImportReport> result = importAuthorsFromWorkbook(db.connection, testData(file));
        QVERIFY(!result.ok());
        QVERIFY(!result.error().isEmpty());
        QVERIFY(Database::authors().isEmpty());
    }

    // ---- workbook import ----

    void workbookAuthors_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xls") << "workbooks/authors.xls";
        QTest::newRow("xlsx") << "workbooks/authors.xlsx";
    }

    void workbookAuthors()
    {
        QFETCH(QString, file);
        Database db;
        QList<int> progress;
        const Result<ImportReport> result =
            importAuthorsFromWorkbook(db.connection, testData(file), [&](int row) { progress.append(row); });
        QVERIFY2(complete(result), qPrintable(problemOf(result)));
        QCOMPARE(result->count, 4);
        // Progress names sheet rows, 2 to 5; row 1 is the header.
        QCOMPARE(progress, (QList<int>{2, 3, 4, 5}));
        // Row 6 has an empty column A, so rows 6 and 7 and the second sheet are never read.
        QCOMPARE(Database::authors(),
                 (Rows{{"人民文学出版社", "鲁迅", "13800138000", "北京市朝阳门内大街166号", "100705",
                        "中国现代文学"},
                       {"三联书店", "钱锺书", "010-64002710", "北京市美术馆东街22号", "100010", ""},
                       {"O'Reilly Media", "Tim O'Reilly", "1.5", "Sebastopol, CA", "95472", "Tech books"},
                       {"日期测试", "", "", "", "", "42066"}}));
    }

    // Formulas in column A read as their results, so the import takes every row up to the first
    // empty column A, as it does for plain values.
    void workbookFormulaImport_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xls") << "workbooks/formulas.xls";
        QTest::newRow("xlsx") << "workbooks/formulas.xlsx";
    }

    void workbookFormulaImport()
    {
        QFETCH(QString, file);
        Database db;
        const Result<ImportReport> result = importAuthorsFromWorkbook(db.connection, testData(file));
        QVERIFY2(complete(result), qPrintable(problemOf(result)));
        QCOMPARE(result->count, 4);
        QCOMPARE(Database::authors(), (Rows{{"人民文学出版社", "鲁迅", "13800138000",
                                             "北京市朝阳门内大街166号", "100705", QString(4200, u'长')},
                                            {"#DIV/0!", "TRUE", "1.5", "", "2015/3/3", "FALSE"},
                                            {"前后有空格", "x", "", "", "", ""},
                                            {"y", "", "", "", "", ""}}));
    }

    void workbookCategories_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xls") << "workbooks/categories.xls";
        QTest::newRow("xlsx") << "workbooks/categories.xlsx";
    }

    void workbookCategories()
    {
        QFETCH(QString, file);
        Database db;
        // Categories are not merged with those already stored: two passes give every row twice.
        for (int pass = 1; pass <= 2; ++pass) { // a second import adds every category again
            const Result<ImportReport> result = importCategoriesFromWorkbook(db.connection, testData(file));
            QVERIFY2(complete(result), qPrintable(problemOf(result)));
            QCOMPARE(result->count, 4);
        }
        const Rows once = {{"0", "历史"}, {"0", "科幻"}, {"0", "Children's"}, {"0", "12345"}};
        QCOMPARE(Database::categories(), once + once);
    }

    void workbookEmpty_data() { workbookAuthors_data(); }

    void workbookEmpty()
    {
        QFETCH(QString, file);
        Database db;
        // The empty workbook of each format is found by putting "empty" for "authors" in the name.
        const QString empty = QString(file).replace(QStringLiteral("authors"), QStringLiteral("empty"));
        const Result<ImportReport> result = importAuthorsFromWorkbook(db.connection, testData(empty));
        QVERIFY2(complete(result), qPrintable(problemOf(result)));
        QCOMPARE(result->count, 0);
        QVERIFY(Database::authors().isEmpty());
    }

    void workbookFailingRowKeepsTheRowsBefore()
    {
        Database db;
        // "O'Reilly Media" is on sheet row 4: rows 2 and 3 stay and stoppedAt names that row.
        db.rejectAuthor(QStringLiteral("O'Reilly Media"));
        const Result<ImportReport> result =
            importAuthorsFromWorkbook(db.connection, testData(QStringLiteral("workbooks/authors.xlsx")));
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result->count, 2);
        QCOMPARE(result->stoppedAt, 4);
        QVERIFY2(result->stopReason.contains(QStringLiteral("rejected by test")),
                 qPrintable(result->stopReason));
        const Rows rows = Database::authors();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).at(0), QStringLiteral("三联书店"));
    }

    // ---- large and hostile input ----

    // A file read block by block gives the records of the file read whole, wherever a block's
    // border cuts a character (two and four bytes in GB18030), a CR LF or a quoted value.
    // A cell whose text is wrapped in 60,000 nested elements (2.7 KB zipped) is read as its text:
    // nothing is read by a call per level, which would exhaust the stack.
    void workbookDeeplyNestedText()
    {
        Database db;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("nested.xlsx"));
        writeWorkbook(path, {{"mingchen", "fuzheren"}, {"出版社", "NESTED"}, {"末行", "x"}},
                      [](QByteArray strings) {
                          // The shared string "NESTED" becomes 60,000 <b> levels around the text.
                          return strings.replace("NESTED", QByteArray("<b>").repeated(60'000) + "深处" +
                                                               QByteArray("</b>").repeated(60'000));
                      });
        // The repeated tags compress so well that the whole package stays under 10,000 bytes.
        QVERIFY(QFileInfo(path).size() < 10'000);
        const Result<ImportReport> result = importAuthorsFromWorkbook(db.connection, path);
        QVERIFY2(complete(result), qPrintable(problemOf(result)));
        QCOMPARE(result->count, 2);
        // Column A only marks a row that counts; the text comes from column B on.
        QCOMPARE(Database::authors().value(0).value(0), QStringLiteral("深处"));
    }

    void csvBlocksReadAsTheWholeFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Seven records: header, one line, a value quoted across CR LF ended by a lone CR, the
        // empty line CR LF gives, a line ended by LF, an empty line, a last line ended by a lone
        // CR; characters outside the BMP are among them.
        const QString text = QStringLiteral(
            "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n人民文学出版社,鲁迅,010,北京,100705,𠀀€,\r\n"
            "\"两行\r\n的值\",\"a "
            "\"\"b\"\"\",c,d,e,f,\r\r\n钱锺书,𠀁𠀂,,,,\"末尾\",\n\n三联书店,x,y,z,1,2,\r");
        QTest::newRow("GB18030") << encodeGb18030(text);
        QTest::newRow("UTF-8") << text.toUtf8();
        QTest::newRow("UTF-8 with BOM") << "\xEF\xBB\xBF" + text.toUtf8();
        QByteArray utf16("\xFF\xFE");
        // The string's UTF-16 code units are copied in host byte order after the FF FE mark.
        utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        QTest::newRow("UTF-16LE with BOM") << utf16;
    }

    void csvBlocksReadAsTheWholeFile()
    {
        QFETCH(QByteArray, bytes);
        TempWorkFolder folder;
        const QString path = folder.file(QStringLiteral("blocks.csv"));
        writeFile(path, bytes);
        const QList<CsvRecord> whole = parseCsv(decodeText(bytes));
        QCOMPARE(whole.size(), 7);
        QCOMPARE(whole.at(1).values.value(5), QStringLiteral("𠀀€"));
        LimitsForTest limits;
        // Blocks of 1, 2, 3, 5 and 7 bytes cut every multibyte character, CR LF and quoted value
        // somewhere; 64 bytes is a larger block.
        for (const qint64 block : {1, 2, 3, 5, 7, 64}) {
            limits->readBlock = block;
            const QList<CsvRecord> read = readCsvFile(path);
            QCOMPARE(read.size(), whole.size());
            for (qsizetype i = 0; i < whole.size(); ++i) {
                QCOMPARE(read.at(i).line, whole.at(i).line);
                QCOMPARE(read.at(i).values, whole.at(i).values);
            }
        }
    }

    // Bytes that are not UTF-8 after a UTF-8 byte-order mark: each block is decoded from where a
    // character starts, so the replacement characters are those of the whole file.
    void csvInvalidUtf8ReadInBlocks()
    {
        const QByteArray bytes("\xEF\xBB\xBF\xE2\x80\xAE\xF0\x98\x80,(,%_,--;\rj\n\xC3", 22);
        TempWorkFolder folder;
        const QString path = folder.file(QStringLiteral("invalid.csv"));
        writeFile(path, bytes);
        // The file read whole gives three records, which each block size must also give,
        // replacement characters and all.
        const QList<CsvRecord> whole = parseCsv(decodeText(bytes));
        QCOMPARE(whole.size(), 3);
        LimitsForTest limits;
        for (const qint64 block : {1, 2, 3, 4}) {
            limits->readBlock = block;
            const QList<CsvRecord> read = readCsvFile(path);
            QCOMPARE(read.size(), whole.size());
            for (qsizetype i = 0; i < whole.size(); ++i)
                QCOMPARE(read.at(i).values, whole.at(i).values);
        }
    }

    // A record that never ends within the limit (a quote never closed) stops the import at its
    // line; the lines before it are kept.
    void csvRecordLongerThanTheLimit()
    {
        Database db;
        LimitsForTest limits;
        limits->readBlock = 64;
        limits->longestRecord = 200;
        const QString path = db.folder.file(QStringLiteral("long.csv"));
        writeFile(path, crlf({csvLine(header), "one,b,c,d,e,f,", "two,b,c,d,e,f,",
                              "\"never closed," + QString(1000, u'x'), "after,b,c,d,e,f,"}));
        FDQuery query(&db.connection);
        const Result<ImportReport> result = SaveToDB(query, path);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QCOMPARE(result->count, 2);
        QCOMPARE(result->stoppedAt, 4);
        QVERIFY2(result->stopReason.contains(QStringLiteral("超过200个字符")),
                 qPrintable(result->stopReason));
        QCOMPARE(Database::authors().size(), 2);
    }

    // The XML file is read as the rows go in; a file found malformed after a failing record still
    // imports nothing at all, as one read whole before the first insert.
    void xmlMalformedAfterAFailingRecordImportsNothing()
    {
        Database db;
        db.rejectAuthor(QStringLiteral("boom"));
        const QString path = db.folder.file(QStringLiteral("cut.XML"));
        writeFile(path, "<dataset format=\"zendok-dataset\" version=\"1\"><fields>"
                        "<field name=\"mingchen\" type=\"TEXT\"/></fields><rows><row><v>one</v></row>"
                        "<row><v>boom</v></row><row><v>after</v></row><row><v>cut");
        const Result<ImportReport> result = importAuthorsXml(db.connection, path);
        QVERIFY(!result.ok());
        QVERIFY(!result.error().isEmpty());
        QVERIFY(Database::authors().isEmpty());
        QVERIFY(!db.connection.InTransaction());
    }

    void xmlValueLongerThanTheLimit()
    {
        Database db;
        LimitsForTest limits;
        // The record limit also holds a single XML value: 500 characters against 100 refuse the
        // file.
        limits->longestRecord = 100;
        const QString path = db.folder.file(QStringLiteral("long.XML"));
        writeFile(path,
                  "<dataset format=\"zendok-dataset\" version=\"1\"><fields>"
                  "<field name=\"mingchen\" type=\"TEXT\"/></fields><rows><row><v>one</v></row><row><v>" +
                      QByteArray(500, 'x') + "</v></row></rows></dataset>");
        const Result<ImportReport> result = importAuthorsXml(db.connection, path);
        QVERIFY(!result.ok());
        QVERIFY2(result.error().contains(QStringLiteral("值超过100个字符")), qPrintable(result.error()));
        QVERIFY(Database::authors().isEmpty());
    }

    // A part that inflates beyond the limit, and an .xls file beyond its own, are refused before
    // anything is imported.
    void workbookLargerThanTheLimit_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("says");
        QTest::newRow("xlsx") << "workbooks/authors.xlsx"
                              << "解压后超过 0 MB";
        QTest::newRow("xls") << "workbooks/authors.xls"
                             << "大于 0 MB";
    }

    void workbookLargerThanTheLimit()
    {
        QFETCH(QString, file);
        QFETCH(QString, says);
        LimitsForTest limits;
        limits->largestPart = 2000;
        limits->largestXlsFile = 2000;
        Database db;
        const Result<ImportReport> result = importAuthorsFromWorkbook(db.connection, testData(file));
        QVERIFY(!result.ok());
        QVERIFY2(result.error().contains(says), qPrintable(result.error()));
        QVERIFY(Database::authors().isEmpty());
    }

    // A sheet of thousands of rows in shared strings, with a column the import does not read:
    // every row comes in; a reader going back to an earlier row reads the sheet again.
    void workbookManyRowsImportedWhole()
    {
        Database db;
        // Eight columns: column A only marks that a row counts, columns B to G are the authors'
        // values, and the last one is not imported.
        QList<QStringList> rows{{"A", "名称", "负责人", "电话", "地址", "邮编", "备注", "unused"}};
        for (int i = 1; i <= 3000; ++i) {
            const QString n = QString::number(i);
            // The postcode is "1000" + n: 10001 for row 1, 10003000 for row 3000; odd rows have an
            // empty beizhu.
            rows.append({n, "出版社" + n, "负责人" + n, "010-" + n, "地址" + n, "1000" + n,
                         i % 2 ? "" : "备注", QString(50, u'z')});
        }
        const QString path = db.folder.file(QStringLiteral("many.xlsx"));
        writeWorkbook(path, rows);
        const Result<ImportReport> result = importAuthorsFromWorkbook(db.connection, path);
        QVERIFY2(complete(result), qPrintable(problemOf(result)));
        QCOMPARE(result->count, 3000);
        const Rows authors = Database::authors();
        QCOMPARE(authors.size(), 3000);
        QCOMPARE(authors.first(), (QStringList{"出版社1", "负责人1", "010-1", "地址1", "10001", ""}));
        QCOMPARE(authors.last(),
                 (QStringList{"出版社3000", "负责人3000", "010-3000", "地址3000", "10003000", "备注"}));

        const auto reader = openWorkbook(path);
        // Row 1 is the header, so sheet row 2900 holds author 2899; reading row 3 after it sends
        // the reader back to read the sheet again.
        QCOMPARE(reader->cellText(2900, 2), QStringLiteral("出版社2899"));
        QCOMPARE(reader->cellText(3, 3), QStringLiteral("负责人2"));
        QCOMPARE(reader->cellText(3, 8), QString(50, u'z'));
        // The sheet ends at row 3001, so row 3002 is empty.
        QCOMPARE(reader->cellText(3002, 1), QString());
        QCOMPARE(reader->cellText(1, 2), QStringLiteral("名称"));
    }

    void trimming()
    {
        // Spaces, tabs, CR and LF go from both ends, blanks inside stay, and all blanks give a
        // null QString.
        QCOMPARE(trimBlanks(QStringLiteral(" \t 三联书店  \r\n")), QStringLiteral("三联书店"));
        QCOMPARE(trimBlanks(QStringLiteral("a b")), QStringLiteral("a b"));
        QCOMPARE(trimBlanks(QStringLiteral("   ")), QString());
    }
};

// The tests run without a GUI application.
QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
