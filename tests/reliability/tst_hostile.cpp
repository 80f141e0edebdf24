// Hostile input: texts that break naive SQL, text formats or file names go through every way into
// the database and come back exactly; file names never leave the scratch folder; no secret is
// ever written in clear.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStore.h"
#include "attachments/AttachmentStrip.h"
#include "authors/AuthorStore.h"
#include "books/BookStore.h"
#include "ebooks/FullTextIndexer.h"
#include "exchange/AuthorExchange.h"
#include "exchange/Backup.h"
#include "exchange/CsvText.h"
#include "exchange/WorkbookImport.h"
#include "platform/FDCommand.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "security/DatabaseKey.h"
#include "session/DataFile.h"
#include "session/LoginCheck.h"
#include "session/Settings.h"
#include "support/TestSupport.h"
#include "tree/TreeUtils.h"
#include "users/AccountStore.h"

#include <QAction>
#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QXmlStreamWriter>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// Every text and blob value of every table, as the decrypted database holds it.
QList<QByteArray> everyStoredValue(FDConnection &connection)
{
    QList<QByteArray> values;
    FDQuery tables(&connection);
    tables.Open(QStringLiteral("select name from sqlite_master where type = 'table'"));
    QStringList names;
    for (; !tables.Eof(); tables.Next())
        names.append(tables.Fields(0).AsString());
    for (const QString &table : std::as_const(names)) {
        FDQuery rows(&connection);
        // Each name from the catalogue is wrapped in double quotes so that it forms a valid
        // identifier even where it is also an SQL word, as long as the name holds no double quote
        // itself.
        rows.Open(QStringLiteral("select * from \"%1\"").arg(table));
        for (; !rows.Eof(); rows.Next())
            for (int c = 0; c < rows.FieldCount(); ++c)
                values.append(rows.Fields(c).AsBytes() + rows.Fields(c).AsString().toUtf8());
    }
    return values;
}

// A plain substring search over every value; an empty list gives false.
bool anyContains(const QList<QByteArray> &values, const QByteArray &needle)
{
    for (const QByteArray &value : values)
        if (value.contains(needle))
            return true;
    return false;
}

// Every file under a folder with its content.
QHash<QString, QByteArray> filesUnder(const QString &folder)
{
    QHash<QString, QByteArray> files;
    // Hidden and system entries are included so that dot files, such as the scratch folder's
    // record, are compared too; subfolders are walked recursively.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened maps to an empty array rather than being skipped, so its
        // path still counts as present in the comparison.
        files.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}

// The secret in the forms a file or an output could hold it.
bool holdsSecret(const QByteArray &bytes, const QString &secret)
{
    // The UTF-16 form is the string's own code units taken as bytes, so it matches only in host
    // byte order; the length is two bytes per unit, for example 8 bytes for a secret of 4 units.
    const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
    // Three encodings are searched: UTF-8, the raw UTF-16 memory form, and GB18030 through the
    // same encoder the exchange code provides.
    return bytes.contains(secret.toUtf8()) || bytes.contains(utf16) ||
           bytes.contains(exchange::encodeGb18030(secret));
}

// A one-sheet .xlsx as Excel writes it, row 1 a heading, the given rows from row 2 as inline strings.
bool writeWorkbook(const QString &path, const QList<QStringList> &rows)
{
    QByteArray sheet;
    // The sheet XML is written straight into a byte array, which later becomes the worksheet part
    // of the package.
    QXmlStreamWriter xml(&sheet);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("worksheet"));
    xml.writeDefaultNamespace(QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main"));
    xml.writeStartElement(QStringLiteral("sheetData"));
    // Row 1 is a heading with two cells, and the caller's rows follow it, so the caller's first
    // row lands at spreadsheet row 2.
    QList<QStringList> all{QStringList{QStringLiteral("A"), QStringLiteral("名称")}};
    all += rows;
    for (int r = 0; r < all.size(); ++r) {
        xml.writeStartElement(QStringLiteral("row"));
        // Row numbers are one-based, while r is the zero-based index into all.
        xml.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
        for (int c = 0; c < all.at(r).size(); ++c) {
            xml.writeStartElement(QStringLiteral("c"));
            // The cell reference joins a column letter with the row number: c = 2 on index 1 gives
            // C2. The callers pass at most seven cells per row, so the letters run from A to G.
            xml.writeAttribute(QStringLiteral("r"), QChar(u'A' + c) + QString::number(r + 1));
            // Inline strings keep each value inside the sheet itself, so the package needs no
            // shared-strings part.
            xml.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
            xml.writeStartElement(QStringLiteral("is"));
            xml.writeStartElement(QStringLiteral("t"));
            // Preserving space keeps any leading and trailing blanks of the value exactly as
            // written.
            xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            xml.writeCharacters(all.at(r).at(c));
            // These three closes end t, is and c, in that order.
            xml.writeEndElement();
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // writeEndDocument closes every element still open, here sheetData and worksheet.
    xml.writeEndDocument();

    // The four fixed parts form the smallest package the readers accept: the content types, the
    // root relationship to the workbook, a workbook naming one sheet, and the workbook's
    // relationship pointing at sheet1.xml, whose bytes come last.
    const QList<std::pair<QString, QByteArray>> parts{
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "</Types>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/>"
         "</Relationships>"},
        {QStringLiteral("xl/workbook.xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/>"
         "</Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
    };
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    // Any part that fails to open, or that writes fewer bytes than it holds, ends the function
    // with false.
    for (const auto &[name, bytes] : parts) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)) || file.write(bytes) != bytes.size())
            return false;
        file.close();
    }
    zip.close();
    // Success is judged only after close, because an error raised while the archive is finished
    // shows only in getZipError.
    return zip.getZipError() == 0;
}

// Why an import did not bring in every row: its failure, or why it stopped; empty when it did.
QString problemOf(const Result<exchange::ImportReport> &result)
{
    return result ? result->stopReason : result.error();
}

// True only when the import succeeded and also reports that every row came in; a failed result
// short-circuits before complete() is called.
bool complete(const Result<exchange::ImportReport> &result) { return result && result->complete(); }

QString longText()
{
    QString text;
    // The repeated piece is 16 characters of Chinese, quotes, percent, underscore, semicolon and a
    // comment marker, so the loop stops after 6,250 copies at exactly 100,000 characters.
    while (text.size() < 100000)
        text += QStringLiteral("长文本 long'\"%_;-- ");
    // left(99999) drops the last piece's final blank, and the added character brings the length
    // back to 100,000.
    return text.left(99999) + u'尾'; // no blank at the end, which the workbook import trims
}

} // namespace

// Every slot builds its own working folder or program fixture. init clears the key and admin
// password variables and the settings before each slot, so one slot's setup does not reach the
// next.
class TestHostileInput : public QObject {
    Q_OBJECT

    void hostileTexts()
    {
        // Shared as the data table of storedAndReadBackExactly. It is declared outside the slot
        // sections so the test runner does not call it as a test of its own.
        QTest::addColumn<QString>("text");
        QTest::newRow("single quote") << QStringLiteral("O'Reilly' or '1'='1");
        QTest::newRow("double quote") << QStringLiteral("\"引号\" \"\"");
        QTest::newRow("comment") << QStringLiteral("x -- drop table wldw");
        QTest::newRow("semicolon") << QStringLiteral("x'); delete from wldw; --");
        QTest::newRow("percent") << QStringLiteral("100%");
        QTest::newRow("underscore") << QStringLiteral("a_b");
        // The explicit length of 3 keeps the NUL inside the string, so the text holds a character
        // after it.
        QTest::newRow("NUL") << QString::fromUtf16(u"前\0后", 3);
        QTest::newRow("100,000 characters") << longText();
        // The text sits between a right-to-left override and a pop directional mark, so both
        // invisible marks must survive storage.
        QTest::newRow("right-to-left") << QStringLiteral("\u202Eעברית العربية\u202C");
        // Each of the three characters lies outside the Basic Multilingual Plane and takes two
        // UTF-16 units.
        QTest::newRow("astral plane") << QStringLiteral("😀𠀀𝄞");
        // The 11 units are seven ASCII marks, the NUL, the override mark, and the emoji's two
        // units.
        QTest::newRow("all at once") << QString::fromUtf16(u"'\"--;%_\0\u202E😀", 11);
    }

private Q_SLOTS:
    void init()
    {
        qunsetenv("ZENDOK_DB_KEY");
        qunsetenv("ZENDOK_ADMIN_PASSWORD");
        // Drops any settings kept from the previous slot, so the next fixture starts from its own
        // folder.
        Settings::forget();
    }

    // Each text goes in through every way a user or a file can bring it and comes back exactly.
    void storedAndReadBackExactly_data() { hostileTexts(); }
    void storedAndReadBackExactly()
    {
        QFETCH(QString, text);
        TempWorkFolder folder;
        FDConnection connection;
        // The database is opened after the temporary folder exists, so it is created fresh inside
        // that folder.
        DataFile::open(connection);
        FDQuery query(&connection);
        // The table name is pasted into the SQL, so only the fixed literal names below are passed
        // to it.
        const auto rowCount = [&](const char *table) {
            return connection
                .ExecSQLScalar(QStringLiteral("select count(*) from %1").arg(QLatin1StringView(table)))
                .toInt();
        };

        // Category captions, through the tree.
        {
            CategoryTreeView tree;
            TTreeUtils utils(&tree, &connection, QStringLiteral("hetongfenname"), QStringLiteral("ID"),
                             QStringLiteral("PID"), QStringLiteral("Caption"), QStringLiteral("图书分类"));
            // The spy is created before FillTree so that a load which finishes quickly is still
            // caught; the wait allows up to 20 seconds.
            QSignalSpy loaded(&utils, &TTreeUtils::loadFinished);
            utils.FillTree();
            QVERIFY(loaded.wait(20000));
            // The text becomes a new root caption. Its row id is read right after the insert,
            // before any other insert could change lastInsertRowId.
            QVERIFY(utils.AddNode(text, 0, tree.indexOf(0)));
            const qint64 key = connection.lastInsertRowId();
            QCOMPARE(
                connection
                    .ExecSQLScalar(QStringLiteral("select CAPTION from hetongfenname where Id = ?"), {key})
                    .toString(),
                text);
            // The tree must also show a node under that id, which proves the model took the row in
            // and not just the table.
            const QModelIndex node = tree.indexOf(int(key));
            QVERIFY(node.isValid());
            QVERIFY(utils.ModifyNodeCaption(u'改' + text, node));
            QCOMPARE(
                connection
                    .ExecSQLScalar(QStringLiteral("select CAPTION from hetongfenname where Id = ?"), {key})
                    .toString(),
                u'改' + text);
            // Ten rows: the nine categories a new database starts with, plus the one added here;
            // the rename changes a row and adds none.
            QCOMPARE(rowCount("hetongfenname"), 10);
        }

        // Books and the search: the text finds the book that holds it, and nothing else.
        {
            BookStore::Book book;
            book.categoryId = 1;
            // Every free-text column of the book gets the text. Two dates are also set, one of
            // them a leap day.
            for (const char *column : {"biaoti", "hetongID", "jiafang", "yifang", "weizhi", "beizhu"})
                book.values.insert(QLatin1String(column), text);
            book.values.insert(QStringLiteral("qddate"), QDate(2020, 2, 29));
            book.values.insert(QStringLiteral("jsdate"), QDate(1999, 12, 31));
            const int id = BookStore::save(query, book, std::nullopt, 1, QDate(2024, 1, 2));
            // A second, unrelated book is saved so that the search below has something to tell
            // apart from the first.
            BookStore::Book other;
            other.values = {{QStringLiteral("biaoti"), QStringLiteral("无关")},
                            {QStringLiteral("qddate"), QDate(2020, 1, 1)},
                            {QStringLiteral("jsdate"), QDate(2020, 1, 1)}};
            BookStore::save(query, other, std::nullopt, 1, QDate(2024, 1, 2));
            const BookStore::Book back = BookStore::load(query, id);
            for (const char *column : {"biaoti", "hetongID", "beizhu", "weizhi"})
                QCOMPARE(back.values.value(QLatin1String(column)).toString(), text);
            // openSearch leaves its results on query. Exactly one row, whose first field is the
            // book's id, means the text matched only its own book, so percent and underscore did
            // not act as wildcards.
            BookStore::openSearch(query, text);
            QCOMPARE(query.RecordCount(), 1);
            QCOMPARE(query.Fields(0).AsInteger(), id);
            // Two rows, because the new database holds no books before this slot and each save
            // added one.
            QCOMPARE(rowCount("htxx"), 2);
        }

        // Accounts: the name and password work at login, and the password is never stored in clear.
        {
            // The prefix makes the password differ from the account name even when the text is
            // very short.
            const QString password = QStringLiteral("pw:") + text;
            AccountStore::Account account;
            for (const char *column : {"yonghu", "zhiwei", "beizhu"})
                account.values.insert(QLatin1String(column), text);
            account.password = password;
            const int id = AccountStore::save(query, account, std::nullopt);
            const AccountStore::Account back = AccountStore::load(query, id);
            QCOMPARE(back.values, account.values);
            const auto login = checkLogin(query, text, password);
            QVERIFY(login);
            QCOMPARE(login->id, id);
            // A wrong password, and the right password under another name, must both fail, so the
            // check depends on both the name and the password.
            QVERIFY(!checkLogin(query, text, password + u'x'));
            QVERIFY(!checkLogin(query, QStringLiteral("Admin"), password));
            // The plain password's UTF-8 bytes must appear in no stored value of any table.
            QVERIFY(!anyContains(everyStoredValue(connection), password.toUtf8()));
            // Two rows: the Admin account that the first start creates, and the one saved here.
            QCOMPARE(rowCount("user"), 2);
        }

        // Authors: the editor, then out to and back in from both file formats.
        Record author;
        // Every author column gets the same text, the short ones such as the postcode included, so
        // any trimming or length limit would change what comes back.
        for (const RecordField &field : AuthorStore::fields())
            author.insert(QLatin1String(field.column), text);
        {
            const int id = AuthorStore::save(query, author, std::nullopt);
            const Record back = AuthorStore::load(query, id);
            QCOMPARE(back.value(QStringLiteral("mingchen")).toString(), text);
            QCOMPARE(back.value(QStringLiteral("beizhu")).toString(), text);
            QCOMPARE(back.value(QStringLiteral("youbian")).toString(), text);
        }
        // Reads the six author columns of every row in id order, to compare them against six
        // copies of the text.
        const auto authorsRead = [&] {
            QList<QStringList> rows;
            FDQuery read(&connection);
            read.Open(QStringLiteral(
                "select mingchen, fuzheren, dianhua, dizhi, youbian, beizhu from wldw order by Id"));
            for (; !read.Eof(); read.Next()) {
                QStringList row;
                for (int c = 0; c < 6; ++c)
                    row.append(read.Fields(c).AsString());
                rows.append(row);
            }
            return rows;
        };
        const QStringList six(6, text);
        // For each format the one author row is exported, all authors are deleted, and the file is
        // imported; exactly that row must come back. CSV runs first, and the XML round exports the
        // row that the CSV round restored.
        for (const auto format : {exchange::AuthorFormat::Csv, exchange::AuthorFormat::Xml}) {
            const QString file = folder.file(format == exchange::AuthorFormat::Csv ? QStringLiteral("a.csv")
                                                                                   : QStringLiteral("a.xml"));
            const Result<int> exported = exchange::exportAuthors(query, file, format);
            QVERIFY2(exported.ok(), qPrintable(exported.error()));
            connection.ExecSQL(QStringLiteral("delete from wldw"));
            const Result<exchange::ImportReport> imported = exchange::importAuthors(query, file, format);
            QVERIFY2(complete(imported), qPrintable(problemOf(imported).left(300)));
            QCOMPARE(authorsRead(), QList<QStringList>{six});
        }

        // Comma-separated values as another program writes them: UTF-8, every value quoted.
        {
            connection.ExecSQL(QStringLiteral("delete from wldw"));
            // The header, like each data row, ends in a comma, giving an empty seventh column that
            // the import has to accept.
            QString content = QStringLiteral("mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n");
            for (int i = 0; i < 6; ++i)
                content += u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + QStringLiteral("\",");
            content += QStringLiteral("\r\n");
            QFile file(folder.file(QStringLiteral("other.csv")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Written as UTF-8 with no byte-order mark, so the import has to take this encoding
            // without being told.
            file.write(content.toUtf8());
            file.close();
            const Result<exchange::ImportReport> imported = exchange::SaveToDB(query, file.fileName());
            QVERIFY2(complete(imported), qPrintable(problemOf(imported).left(300)));
            QCOMPARE(authorsRead(), QList<QStringList>{six});
        }

        // Workbook cells (XML cannot carry a NUL, and neither can a cell).
        if (!text.contains(QChar(0))) {
            connection.ExecSQL(QStringLiteral("delete from wldw"));
            const QString workbook = folder.file(QStringLiteral("authors.xlsx"));
            // The rows passed become spreadsheet row 2, after the heading: an x in column A and
            // the text in columns B to G.
            QVERIFY(writeWorkbook(workbook, {QStringList{QStringLiteral("x")} + six}));
            const Result<exchange::ImportReport> imported =
                exchange::importAuthorsFromWorkbook(connection, workbook);
            QVERIFY2(complete(imported), qPrintable(problemOf(imported).left(300)));
            QCOMPARE(authorsRead(), QList<QStringList>{six});
            // The same file is then read as categories, and the newest category row by id must
            // carry the text.
            const Result<exchange::ImportReport> categories =
                exchange::importCategoriesFromWorkbook(connection, workbook);
            QVERIFY2(complete(categories), qPrintable(problemOf(categories).left(300)));
            QCOMPARE(connection
                         .ExecSQLScalar(
                             QStringLiteral("select CAPTION from hetongfenname order by Id desc limit 1"))
                         .toString(),
                     text);
        }
        // Integrity is checked once at the end, after every path has written to the file.
        QCOMPARE(connection.ExecSQLScalar(QStringLiteral("PRAGMA integrity_check")).toString(),
                 QStringLiteral("ok"));
        // The counts from the sections above must still hold, so none of the imports touched
        // accounts or books.
        QCOMPARE(rowCount("user"), 2);
        QCOMPARE(rowCount("htxx"), 2);
    }

    // Damaged files found by fuzzing, kept among the fuzz seeds: each is refused with a message and
    // nothing is imported (under AddressSanitizer this also shows that no reader overruns a buffer).
    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xls: directory entry naming a 5632-byte name") << "xls/damaged-directory-name.xls";
        QTest::newRow("xls: directory starting at no sector") << "xls/damaged-directory-start.xls";
        QTest::newRow("xls: broken mini stream") << "xls/damaged-mini-stream-leak.xls";
        QTest::newRow("xls: workbook stream that crashes FreeXL") << "xls/damaged-workbook-stream-crash.xls";
    }
    void damagedFilesAreRefused()
    {
        QFETCH(QString, file);
        // The corpus folder comes from a compile-time macro, and the seed's relative path is
        // appended after a slash.
        const QString path = QStringLiteral(ZENDOK_FUZZ_CORPUS "/") + file;
        // Checked first, so that a missing seed fails here instead of passing as an unreadable
        // file.
        QVERIFY(QFile::exists(path));
        TempWorkFolder folder;
        FDConnection connection;
        DataFile::open(connection);
        const Result<exchange::ImportReport> result = exchange::importAuthorsFromWorkbook(connection, path);
        // A refusal has to be a failed result with a non-empty message, not a successful report
        // that merely stopped early.
        QVERIFY(!result.ok());
        QVERIFY(!result.error().isEmpty());
        // No author row may remain, because the new database starts with none.
        QCOMPARE(connection.ExecSQLScalar(QStringLiteral("select count(*) from wldw")).toInt(), 0);
    }

    // An attachment opened from the strip is written into "tmp" and nowhere else, whatever its
    // stored name says.
    void attachmentNamesStayInTheScratchFolder_data()
    {
        QTest::addColumn<QString>("storedName");
        QTest::newRow("parent folders") << QStringLiteral("../../escape.txt");
        QTest::newRow("folders and parents") << QStringLiteral("sub/../../../escape.txt");
        QTest::newRow("windows parents") << QStringLiteral("..\\..\\escape.txt");
        QTest::newRow("absolute") << QStringLiteral("/etc/escape.txt");
        QTest::newRow("windows drive") << QStringLiteral("C:\\Windows\\escape.txt");
        QTest::newRow("UNC") << QStringLiteral("\\\\server\\share\\escape.txt");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("dots and blanks") << QStringLiteral(". . .");
        QTest::newRow("windows invalid") << QStringLiteral("a<b>c:d\"e|f?g*h.txt");
        QTest::newRow("device name") << QStringLiteral("CON.txt");
        QTest::newRow("NUL inside") << QString::fromUtf16(u"../x\0/../../escape.txt", 22);
        QTest::newRow("100,000 characters") << longText() + QStringLiteral(".txt");
        QTest::newRow("long Chinese name") << QString(300, u'书') + QStringLiteral(".txt");
        QTest::newRow("right-to-left") << QStringLiteral("\u202Etxt.exe");
        QTest::newRow("astral plane") << QStringLiteral("😀𠀀.txt");
    }
    void attachmentNamesStayInTheScratchFolder()
    {
        QFETCH(QString, storedName);
        AppFixture app;
        app.start();
        // The fixture starts the whole program and logs in, so the strip below works on the
        // program's own session connection.
        QVERIFY(app.login());
        FDConnection &connection = programSession().connection();
        connection.ExecSQL(QStringLiteral("insert into htxx(FID, biaoti) values(1, '书')"));
        const qint64 book = connection.lastInsertRowId();
        // The row is inserted directly with SQL rather than through the attachment store's
        // loading, so the opening code meets the name exactly as stored. The type column takes the
        // name's last three characters.
        connection.ExecSQL(
            QStringLiteral(
                "insert into htfujian(htxxID, filename, leixing, pic, fujian) values(?, ?, ?, ?, ?)"),
            {book, storedName, storedName.right(3), AttachmentStore::iconPreview(QImage()),
             QByteArray("content")});
        const qint64 id = connection.lastInsertRowId();
        // The index of the files' text is built in the background and writes to the database:
        // let it take in the new file first, so only what the opening does is compared below.
        ebooks::FullTextIndexer *indexer = ebooks::FullTextIndexer::of(mainWindow(), connection);
        indexer->schedule();
        // Polls for up to 30 seconds until the indexer reports that it is idle.
        QTRY_VERIFY_WITH_TIMEOUT(!indexer->busy(), 30'000);
        const QString scratch = app.folder.file(QStringLiteral("tmp"));
        // A snapshot of every file and its content under the fixture folder, taken after indexing
        // so that the indexer's writes are not counted as new.
        const QHash<QString, QByteArray> before = filesUnder(app.folder.path());

        QLabel entry;
        // The click handler is given a label whose attachmentId property holds the row id, the
        // form in which imaClick takes the entry.
        entry.setProperty("attachmentId", QString::number(id));
        // Cleared so that only the dialogs raised by this click are checked below.
        app.dialogs.shown.clear();
        attachmentStrip(mainWindow())->imaClick(&entry);

        QVERIFY2(app.dialogs.shown.isEmpty(), qPrintable(app.dialogs.lastText()));
        // Exactly one file is handed to the shell to open, and its folder must be the scratch
        // folder itself.
        QCOMPARE(app.shell.opened.size(), 1);
        const QString opened = app.shell.opened.first().toLocalFile();
        QCOMPARE(QFileInfo(opened).absolutePath(), QFileInfo(scratch).absoluteFilePath());
        QHash<QString, QByteArray> after = filesUnder(app.folder.path());
        // Files unchanged since the snapshot are dropped, leaving only the new or altered ones.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (after.value(it.key()) == it.value())
                after.remove(it.key());
        // Only the copy is new, and it is inside the scratch folder; the folder's record of the
        // program's copies names it (by its plain name), so it is removed at the end.
        const QString record = QDir(scratch).filePath(QStringLiteral(".zendok-scratch"));
        // take also removes the record from the map, so the next check sees only the copy.
        QVERIFY(after.take(record).split('\n').contains(QFileInfo(opened).fileName().toUtf8()));
        QCOMPARE(after.keys(), QStringList{opened});
        QCOMPARE(after.value(opened), QByteArray("content"));
        // The parent of the fixture folder, where a name that climbs two levels out of the scratch
        // folder would land.
        const QString outside = QFileInfo(app.folder.path()).absolutePath();
        // Each place a stored name could reach if taken literally is checked: that parent, the
        // root, /etc and the system temporary folder.
        for (const QString &escaped :
             {outside + QStringLiteral("/escape.txt"), QStringLiteral("/escape.txt"),
              QStringLiteral("/etc/escape.txt"), QDir::tempPath() + QStringLiteral("/escape.txt")})
            QVERIFY2(!QFile::exists(escaped), qPrintable(escaped));
    }

    // The database key is never written to any file, log or output of the program (Qt's debug
    // output included), and passwords are never stored in clear.
    void secretsStaySecret()
    {
        const QString secretKey = QStringLiteral("Key-7f3a9c-密钥");
        const QString adminPassword = QStringLiteral("Admin-Pw-51c2e8");
        // Both secrets go into the environment before anything starts, so the child program and
        // the in-process fixture both read them.
        qputenv("ZENDOK_DB_KEY", secretKey.toUtf8());
        qputenv("ZENDOK_ADMIN_PASSWORD", adminPassword.toUtf8());

        // The real program, started in an empty folder: it creates the database and waits at the
        // first-start message.
        QTemporaryDir work;
        QProcess program;
        program.setWorkingDirectory(work.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the real program run without a display, and every debug
        // category is switched on so any debug print of the key reaches the captured output.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ZENDOK_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        // Polls for up to a minute until the database file has content; the extra half second
        // gives the program time to reach its message.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(work.filePath(QStringLiteral("Zendok.db"))).size() > 0, 60000);
        QTest::qWait(500);
        // terminate asks the program to end; if it has not ended after ten seconds, kill forces
        // it, so the slot never hangs on a program waiting in a dialog.
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
        // Both streams are read after the exit, so everything the program printed is covered by
        // the check.
        const QByteArray output = program.readAllStandardOutput() + program.readAllStandardError();
        // (The first-start message shows the first password on purpose; the key is never shown.)
        QVERIFY(!holdsSecret(output, secretKey));
        const QHash<QString, QByteArray> files = filesUnder(work.path());
        QVERIFY(files.contains(work.filePath(QStringLiteral("Zendok.db"))));
        // Every file the program left, hidden ones included, is searched for the key and the admin
        // password in all three encodings.
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(!holdsSecret(it.value(), secretKey) && !holdsSecret(it.value(), adminPassword),
                     qPrintable(it.key()));

        // Inside the program: a start, a login, a backup, a restore and a change of the database
        // password with a new backup, with every message logged.
        const QString databasePassword = QStringLiteral("Db-Pw-93ab-密码");
        // Static because the handler is a captureless lambda converted to a plain function
        // pointer, which cannot reach a local variable; it is cleared so an earlier run leaves
        // nothing behind.
        static QByteArray logged;
        logged.clear();
        // The handler in place before is kept so that it can be put back at the end.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                logged += text.toUtf8() + '\n';
            });
        {
            AppFixture app;
            app.start();
            QVERIFY(app.login(QStringLiteral("Admin"), adminPassword));
            action(mainWindow(), "beifen")->trigger();
            // The answer is queued before the action that asks for it, since the fixture replies
            // to dialogs from this list.
            app.dialogs.answers << Dialogs::Yes; // restore the backup
            action(mainWindow(), "huifu")->trigger();
            QVERIFY(app.login(QStringLiteral("Admin"), adminPassword)); // a restore ends the session
            app.dialogs.answers << Dialogs::Yes                         // a new backup
                                << Dialogs::Ok                          // its message
                                << Dialogs::Yes;                        // and the copy the restore kept goes
            // The action named dbmima opens the dialog named dbkey, which is looked up by its
            // object name below.
            mainWindow()->findChild<QAction *>(QStringLiteral("dbmima"))->trigger();
            auto *window = mainWindow()->findChild<QDialog *>(QStringLiteral("dbkey"));
            QVERIFY(window);
            // Both boxes get the same password, typed one character at a time, so the text arrives
            // through the key events a user would cause rather than through setText.
            for (const char *box : {"dbkey1", "dbkey2"})
                for (const QChar c : databasePassword) // each key with its text, as the user types
                    QTest::sendKeyEvent(QTest::Click, window->findChild<QLineEdit *>(QLatin1StringView(box)),
                                        Qt::Key_unknown, QString(c), Qt::NoModifier);
            // Clicking dbkeyok submits the change, and the three queued answers are used by the
            // dialogs that follow.
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("dbkeyok")), Qt::LeftButton);
            // Every dialog caption and text that was shown is added to the log, so a message
            // echoing a secret fails the checks at the end.
            for (const Dialogs::Shown &shown : std::as_const(app.dialogs.shown))
                logged += shown.caption.toUtf8() + '\n' + shown.text.toUtf8() + '\n';
            // The backup's own message must be among the texts shown, so the backup step ran.
            QVERIFY(app.dialogs.texts().contains(QStringLiteral("备份文件文件为：Zendok.bak 已经生成！")));
            // The copy kept by the restore must be gone, as the last Yes answer asked.
            QVERIFY(!QFileInfo::exists(app.folder.file(QStringLiteral("Zendok.db.before-restore"))));
            // The key is derived from the new password and must open the file; if the change had
            // not taken effect, keyOpening gives nothing.
            const std::optional<QString> key =
                DatabaseKey::keyOpening(app.folder.file(QStringLiteral("Zendok.db")), databasePassword);
            QVERIFY(key);
            auto reader = openSecondConnection(*key);
            // Reading the decrypted values, no stored value may hold the admin password's bytes.
            QVERIFY(!anyContains(everyStoredValue(*reader), adminPassword.toUtf8()));
            reader.reset();
            const QHash<QString, QByteArray> inside = filesUnder(app.folder.path());
            QVERIFY(inside.contains(app.folder.file(QStringLiteral("Zendok.bak"))));
            for (auto it = inside.cbegin(); it != inside.cend(); ++it)
                QVERIFY2(!holdsSecret(it.value(), secretKey) && !holdsSecret(it.value(), databasePassword),
                         qPrintable(it.key()));
        }
        // The earlier handler is put back before the final checks; by now the static log holds
        // every message from the in-process part.
        qInstallMessageHandler(previous);
        QVERIFY(!holdsSecret(logged, secretKey));
        QVERIFY(!holdsSecret(logged, databasePassword));
        // Cleared here as well as in init, so the variables do not reach whatever runs after this
        // slot.
        qunsetenv("ZENDOK_DB_KEY");
        qunsetenv("ZENDOK_ADMIN_PASSWORD");
    }
};

// QTEST_MAIN creates a full application, which the widget-based slots need.
QTEST_MAIN(TestHostileInput)
#include "tst_hostile.moc"
