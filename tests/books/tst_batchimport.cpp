// The batch import of a folder of e-books and the export of the stored files, without windows:
// real files generated here, the real encrypted catalogue.
#include "../ebooks/EbookSamples.h"
#include "attachments/AttachmentStore.h"
#include "attachments/FileHashes.h"
#include "books/BatchExport.h"
#include "books/BatchImport.h"
#include "coresupport/CoreTestSupport.h"
#include "ebooks/EbookFormat.h"
#include "ebooks/EbookInspect.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/FileContent.h"
#include "session/DataFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>
#include <unistd.h>

namespace {

bool isRoot() { return ::geteuid() == 0; }

// A MOBI/AZW3 as far as its start goes: the 78-byte database header with type and creator
// "BOOKMOBI" at 60 (the content after it is not a readable book).
QByteArray mobi(const QByteArray &name)
{
    QByteArray bytes = name.leftJustified(32, '\0', true);
    bytes += QByteArray(28, '\0');
    bytes += "BOOKMOBI";
    bytes += QByteArray(10, '\0');
    bytes += QByteArray(200, 'm');
    return bytes;
}

// A DjVu file's start: "AT&T" then the FORM chunk of a single page.
QByteArray djvu()
{
    return QByteArray("AT&TFORM\0\0\0\x20"
                      "DJVUINFO",
                      20) +
           QByteArray(64, '\1');
}

QByteArray fb2(const QString &title)
{
    return (QChar(0xFEFF) +
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
                           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description>"
                           "<title-info><book-title>%1</book-title></title-info></description>"
                           "<body><p>正文</p></body></FictionBook>")
                .arg(title))
        .toUtf8();
}

QByteArray epubTitled(const QString &title, const QString &author)
{
    return samples::epub({{QStringLiteral("OEBPS/content.opf"),
                           samples::opf(QStringLiteral("<dc:title>%1</dc:title><dc:creator>%2</dc:creator>"
                                                       "<dc:publisher>人民文学出版社</dc:publisher>")
                                            .arg(title, author),
                                        QStringLiteral("<item id=\"c1\" href=\"c1.xhtml\" "
                                                       "media-type=\"application/xhtml+xml\"/>"),
                                        {QStringLiteral("c1")})},
                          {QStringLiteral("OEBPS/c1.xhtml"), samples::xhtml(QStringLiteral("第一章"))}});
}

QByteArray gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

struct BookRow {
    qint64 id;
    int category;
    QString number;
    QString title;
    QString author;
    QString publisher;
    QStringList files;
};

} // namespace

class TestBatchImport : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkFolder> folder;
    std::unique_ptr<FDConnection> db;
    QString books; // the folder to import

    QString put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = QDir(books).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        [&] { QVERIFY(samples::write(path, bytes)); }();
        return path;
    }

    QList<BookRow> storedBooks()
    {
        QList<BookRow> rows;
        FDQuery q(db.get());
        q.Open(QStringLiteral("select Id, FID, hetongID, biaoti, yifang, jiafang from htxx order by Id"));
        for (; !q.Eof(); q.Next())
            rows.append({q.Fields(0).AsInteger(),
                         int(q.Fields(1).AsInteger()),
                         q.Fields(2).AsString(),
                         q.Fields(3).AsString(),
                         q.Fields(4).AsString(),
                         q.Fields(5).AsString(),
                         {}});
        for (BookRow &row : rows) {
            FDQuery f(db.get());
            f.SQL.Add(QStringLiteral("select filename from htfujian where htxxID = ? order by filename"));
            f.Params = {row.id};
            f.Open();
            for (; !f.Eof(); f.Next())
                row.files << f.Fields(0).AsString();
        }
        return rows;
    }

    const BookRow *byTitle(const QList<BookRow> &rows, const QString &title)
    {
        for (const BookRow &row : rows)
            if (row.title == title)
                return &row;
        return nullptr;
    }

    BatchImport::Options options(int category = 1, bool mirror = false)
    {
        BatchImport::Options o;
        o.categoryId = category;
        o.mirrorFolders = mirror;
        o.userId = 1;
        o.today = QDate(2026, 12, 14);
        return o;
    }

    // The generated library: every format, a pair of one base name, a duplicate, a subfolder, a
    // damaged file, a renamed PDF, files that are no books, and one the user may not read.
    void makeLibrary()
    {
        const QByteArray weicheng =
            samples::pdf({QStringLiteral("围城 第一章")}, Qt::red, QStringLiteral("钱钟书"));
        put(QStringLiteral("围城.pdf"), weicheng);
        put(QStringLiteral("围城.epub"),
            epubTitled(QStringLiteral("围城（修订本）"), QStringLiteral("钱钟书")));
        put(QStringLiteral("旧文.txt"), gb18030(QStringLiteral("这是用GB18030写的旧文。")));
        put(QStringLiteral("notes.txt"), QStringLiteral("UTF-8 的笔记").toUtf8());
        put(QStringLiteral("kindle.azw3"),
            samples::mobi(QStringLiteral("<p>滚滚长江东逝水</p>"), QStringLiteral("三国演义"),
                          QStringLiteral("罗贯中"), QString(), QString(), samples::png(Qt::red)));
        put(QStringLiteral("扫描.djvu"), djvu());
        put(QStringLiteral("故事.fb2"), fb2(QStringLiteral("故事新编")));
        put(QStringLiteral("报告.dat"),
            samples::pdf({QStringLiteral("改了名的 PDF")}, Qt::red, QStringLiteral("无名氏")));
        put(QStringLiteral("坏书.pdf"), QByteArray("this is not a pdf at all"));
        put(QStringLiteral("readme.md"), "# not a book");
        put(QStringLiteral("备份/围城副本.pdf"), weicheng); // the same bytes: a duplicate
        put(QStringLiteral("科幻/三体.epub"), epubTitled(QStringLiteral("三体"), QStringLiteral("刘慈欣")));
        put(QStringLiteral("科幻/硬科幻/球状闪电.txt"), QStringLiteral("球状闪电").toUtf8());
        const QString locked = put(QStringLiteral("锁住.epub"), epubTitled(QStringLiteral("锁"), QString()));
        QFile(locked).setPermissions(QFileDevice::Permissions());
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<TempWorkFolder>();
        db = std::make_unique<FDConnection>();
        db->Params.Add("Database=Zendok.db");
        db->Params.Add("Password=k");
        for (const QString &s : DataFile::createStatements())
            db->ExecSQL(s);
        db->ExecSQL("insert into hetongfenname(Id, PID, CAPTION) values (1, 0, '文学'), (2, 0, '其他')");
        db->ExecSQL("insert into user(Id, yonghu) values (1, 'Admin')");
        books = folder->file(QStringLiteral("书库"));
        QDir().mkpath(books);
    }
    void cleanup()
    {
        FileContent::setPieceBytes(FileContent::DefaultPieceBytes);
        db.reset();
        folder.reset();
    }

    void formatsByContent_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::newRow("pdf") << QByteArray("%PDF-1.7\n...") << "a.bin" << int(ebooks::Kind::Pdf);
        QTest::newRow("pdf after junk")
            << QByteArray("\r\n\r\n%PDF-1.4") << "a.pdf" << int(ebooks::Kind::Pdf);
        QTest::newRow("epub") << QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0') +
                                     "mimetypeapplication/epub+zip"
                              << "x" << int(ebooks::Kind::Epub);
        QTest::newRow("zip named epub")
            << QByteArray("PK\x03\x04", 4) + QByteArray(40, 'z') << "b.EPUB" << int(ebooks::Kind::Epub);
        QTest::newRow("other zip") << QByteArray("PK\x03\x04", 4) + QByteArray(40, 'z') << "b.zip"
                                   << int(ebooks::Kind::Other);
        QTest::newRow("mobi") << mobi("x") << "x.azw3" << int(ebooks::Kind::Mobi);
        QTest::newRow("mobi renamed") << mobi("x") << "x.dat" << int(ebooks::Kind::Mobi);
        QTest::newRow("djvu") << djvu() << "x" << int(ebooks::Kind::Djvu);
        QTest::newRow("fb2") << fb2(QStringLiteral("书")) << "x.xml" << int(ebooks::Kind::Fb2);
        QTest::newRow("other xml") << QByteArray("<?xml version=\"1.0\"?><html/>") << "x.fb2"
                                   << int(ebooks::Kind::Other);
        QTest::newRow("text") << QByteArray("plain") << "a.TXT" << int(ebooks::Kind::Text);
        QTest::newRow("binary named txt") << QByteArray("a\0b", 3) << "a.txt" << int(ebooks::Kind::Other);
        QTest::newRow("text not named txt") << QByteArray("plain") << "a.md" << int(ebooks::Kind::Other);
    }
    void formatsByContent()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, name);
        QFETCH(int, format);
        QCOMPARE(int(ebooks::bookFormat(head, name)), format);
    }

    // A folder with every kind of file becomes books; a second run of it adds nothing.
    void importsAFolderOnce()
    {
        makeLibrary();
        const BatchImport::Report report = BatchImport::run(*db, books, options(1, true));
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        QVERIFY(!report.cancelled);

        const QList<BookRow> rows = storedBooks();
        QStringList titles;
        for (const BookRow &row : rows)
            titles << row.title;
        titles.sort();
        QStringList expected{QStringLiteral("围城（修订本）"), QStringLiteral("旧文"),
                             QStringLiteral("notes"),          QStringLiteral("三国演义"),
                             QStringLiteral("扫描"),           QStringLiteral("故事新编"),
                             QStringLiteral("报告"),           QStringLiteral("坏书"),
                             QStringLiteral("三体"),           QStringLiteral("球状闪电")};
        if (isRoot()) // the permission does not stop the administrator
            expected << QStringLiteral("锁");
        expected.sort();
        QCOMPARE(titles, expected);

        // One book for the pair of one base name, with its details from the files.
        const BookRow *weicheng = byTitle(rows, QStringLiteral("围城（修订本）"));
        QVERIFY(weicheng);
        QCOMPARE(weicheng->files, (QStringList{QStringLiteral("围城.epub"), QStringLiteral("围城.pdf")}));
        QCOMPARE(weicheng->author, QStringLiteral("钱钟书"));
        QCOMPARE(weicheng->publisher, QStringLiteral("人民文学出版社"));
        QCOMPARE(weicheng->category, 1);
        // The MOBI and the FB2 are titled by what they say of themselves, not by their names.
        QCOMPARE(byTitle(rows, QStringLiteral("三国演义"))->files,
                 QStringList{QStringLiteral("kindle.azw3")});
        QCOMPARE(byTitle(rows, QStringLiteral("三国演义"))->author, QStringLiteral("罗贯中"));
        QCOMPARE(byTitle(rows, QStringLiteral("故事新编"))->files, QStringList{QStringLiteral("故事.fb2")});
        // The renamed PDF is read as the PDF it is: its details too.
        QCOMPARE(byTitle(rows, QStringLiteral("报告"))->author, QStringLiteral("无名氏"));

        // The subfolders became categories under the chosen one; the duplicate's folder did not.
        const int scifi =
            scalar(*db, "select Id from hetongfenname where PID = 1 and CAPTION = '科幻'").toInt();
        QVERIFY(scifi > 2);
        QCOMPARE(byTitle(rows, QStringLiteral("三体"))->category, scifi);
        QCOMPARE(
            byTitle(rows, QStringLiteral("球状闪电"))->category,
            scalar(*db, QStringLiteral("select Id from hetongfenname where PID = %1 and CAPTION = '硬科幻'")
                            .arg(scifi))
                .toInt());
        QCOMPARE(scalar(*db, "select count(*) from hetongfenname where CAPTION = '备份'").toInt(), 0);

        // The numbers: the catalogue had none, so DZ and six digits, in the order of import.
        QStringList numbers;
        for (const BookRow &row : rows)
            numbers << row.number;
        QCOMPARE(numbers.first(), QStringLiteral("DZ000001"));
        QCOMPARE(numbers.last(), QStringLiteral("DZ%1").arg(rows.size(), 6, 10, QLatin1Char('0')));

        // The counts and the report.
        QCOMPARE(report.booksAdded, int(rows.size()));
        QCOMPARE(report.filesStored, int(rows.size()) + 1);
        QCOMPARE(report.duplicates, 1);
        QVERIFY(report.duplicateLines.first().contains(QStringLiteral("围城副本.pdf")));
        QCOMPARE(report.withoutDetails, QStringList{QDir(books).filePath(QStringLiteral("坏书.pdf"))});
        if (!isRoot()) {
            QCOMPARE(report.refused.size(), 1);
            QCOMPARE(QFileInfo(report.refused.first().path).fileName(), QStringLiteral("锁住.epub"));
            QVERIFY(report.text().contains(QStringLiteral("锁住.epub：无法读取文件")));
        }
        QVERIFY(report.text().startsWith(QStringLiteral("新增图书 %1 本，存入文件 %2 个，跳过重复文件 1 个")
                                             .arg(rows.size())
                                             .arg(rows.size() + 1)));
        // Every stored file keeps its content and its hash.
        QCOMPARE(scalar(*db, "select count(*) from filehash").toInt(), report.filesStored);
        QCOMPARE(scalar(*db, "select fujian from htfujian where filename = 'notes.txt'").toByteArray(),
                 QStringLiteral("UTF-8 的笔记").toUtf8());

        // Again: everything is a duplicate, nothing is added, no category is made twice.
        const int categories = scalar(*db, "select count(*) from hetongfenname").toInt();
        const BatchImport::Report again = BatchImport::run(*db, books, options(1, true));
        QCOMPARE(again.booksAdded, 0);
        QCOMPARE(again.duplicates, report.filesStored + report.duplicates);
        QCOMPARE(storedBooks().size(), rows.size());
        QCOMPARE(scalar(*db, "select count(*) from hetongfenname").toInt(), categories);
    }

    // A second run trusts what it learnt of a file only while the file is unchanged and its content
    // is still stored: a file rewritten in place, or whose book was deleted, is read and stored
    // again; an unchanged one is not even read; a copy under another name is found by its content;
    // two equal files of one book are stored once.
    void secondRunReadsOnlyWhatChanged()
    {
        FileContent::setPieceBytes(3); // the files go in pieces, hashed as they are written
        put(QStringLiteral("甲.txt"), "aaaa");
        put(QStringLiteral("乙.txt"), "bbbb");
        const QString locked = put(QStringLiteral("丙.txt"), "cccc");
        put(QStringLiteral("丁.txt"), "dddd");
        put(QStringLiteral("双.fb2"), "twins");
        put(QStringLiteral("双.txt"), "twins");
        const BatchImport::Report first = BatchImport::run(*db, books, options());
        QCOMPARE(first.booksAdded, 5);
        QCOMPARE(first.filesStored, 5);
        QCOMPARE(first.duplicates, 1);
        QVERIFY2(first.duplicateLines.first().contains(QStringLiteral("与同名的另一个文件相同")),
                 qPrintable(first.text()));
        QCOMPARE(scalar(*db, "select count(*) from htfujian where filename like '双.%'").toInt(), 1);

        {
            QFile rewritten(QDir(books).filePath(QStringLiteral("甲.txt")));
            QVERIFY(rewritten.open(QIODevice::ReadWrite));
            QCOMPARE(rewritten.write("AAAA"), qint64(4)); // the same size, another content
            QVERIFY(rewritten.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                          QFileDevice::FileModificationTime));
        }
        db->ExecSQL("delete from htfujian where filename = '乙.txt'");
        QFile(locked).setPermissions(QFileDevice::Permissions()); // known unchanged: never opened
        put(QStringLiteral("别处/丁的副本.txt"), "dddd");

        const BatchImport::Report second = BatchImport::run(*db, books, options());
        QVERIFY2(second.refused.isEmpty(), qPrintable(second.text()));
        QCOMPARE(second.booksAdded, 2);
        QCOMPARE(second.duplicates, 5);
        QCOMPARE(scalar(*db, "select count(*) from htfujian where filename = '甲.txt'").toInt(), 2);
        QCOMPARE(scalar(*db, "select count(*) from htfujian where filename = '乙.txt'").toInt(), 1);
        QBuffer content;
        QVERIFY(content.open(QIODevice::WriteOnly));
        QVERIFY(FileContent::read(
                    *db, scalar(*db, "select max(Id) from htfujian where filename = '甲.txt'").toLongLong(),
                    content)
                    .ok());
        QCOMPARE(content.data(), QByteArray("AAAA"));
        QVERIFY(second.text().contains(QStringLiteral("丁的副本.txt：已在图书“丁”中")));
        // Every stored file has its hash, and no piece of a file not stored stays.
        QCOMPARE(scalar(*db, "select count(*) from htfujian where Id not in (select fileid from filehash)")
                     .toInt(),
                 0);
        QCOMPARE(scalar(*db, "select count(*) from fujianfen where fujianId is null").toInt(), 0);
    }

    // A cancel keeps the books done; the next run goes on through the duplicate check and ends
    // with the same books as one run would have made.
    void cancelKeepsWhatIsDoneAndASecondRunGoesOn()
    {
        makeLibrary();
        BatchProgress progress;
        BatchImport::Options first = options();
        int added = 0;
        first.bookAdded = [&](qint64) {
            if (++added == 3)
                progress.cancel();
        };
        const BatchImport::Report cut = BatchImport::run(*db, books, first, &progress);
        QVERIFY(cut.cancelled);
        QCOMPARE(cut.booksAdded, 3);
        QCOMPARE(storedBooks().size(), 3);
        QVERIFY(cut.text().contains(QStringLiteral("导入已取消")));
        QVERIFY(progress.filesTotal >= 13);

        const BatchImport::Report rest = BatchImport::run(*db, books, options());
        QVERIFY(!rest.cancelled);
        QCOMPARE(rest.duplicates, cut.filesStored + 1);
        QCOMPARE(cut.booksAdded + rest.booksAdded, isRoot() ? 11 : 10);
        // Nothing half-made: every book has its files, every file its hash.
        QCOMPARE(
            scalar(*db, "select count(*) from htxx where Id not in (select htxxID from htfujian)").toInt(),
            0);
        QCOMPARE(scalar(*db, "select count(*) from htfujian where Id not in (select fileid from filehash)")
                     .toInt(),
                 0);
    }

    // A file over the size the catalogue takes is refused with the reason, unread, and the rest
    // goes in. The large file is sparse: it takes no room on the disk.
    void tooLargeIsRefused()
    {
        put(QStringLiteral("小书.txt"), "小");
        const QString big = put(QStringLiteral("巨著.pdf"), "%PDF-1.7\n");
        {
            QFile file(big);
            QVERIFY(file.resize(AttachmentStore::MaxFileBytes + 1));
        }
        const BatchImport::Report report = BatchImport::run(*db, books, options());
        QCOMPARE(report.booksAdded, 1);
        QCOMPARE(report.refused.size(), 1);
        QCOMPARE(report.refused.first().path, big);
        QVERIFY2(report.refused.first().reason.startsWith(QStringLiteral("文件太大")),
                 qPrintable(report.refused.first().reason));
        QVERIFY(report.text().contains(QStringLiteral("巨著.pdf：文件太大")));
        QCOMPARE(scalar(*db, "select group_concat(filename) from htfujian").toString(),
                 QStringLiteral("小书.txt"));
    }

    // The numbers follow the newest numbered book: its prefix and width, on from the highest.
    void numbering_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("next");
        QTest::newRow("none") << QStringList{} << QStringList{"DZ000001", "DZ000002"};
        QTest::newRow("prefix and width")
            << QStringList{"TS0009", "TS0010"} << QStringList{"TS0011", "TS0012"};
        QTest::newRow("highest, not newest") << QStringList{"A7", "A3"} << QStringList{"A8", "A9"};
        QTest::newRow("digits only") << QStringList{"1999"} << QStringList{"2000", "2001"};
        QTest::newRow("newest without digits") << QStringList{"B1", "无编号"} << QStringList{"B2", "B3"};
        QTest::newRow("other prefixes ignored") << QStringList{"C900", "K1"} << QStringList{"K2", "K3"};
    }
    void numbering()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, next);
        for (const QString &number : existing)
            db->ExecSQL(QStringLiteral("insert into htxx(FID, hetongID, biaoti) values(1, ?, 't')"),
                        {number});
        BatchImport::BookNumbers numbers(*db);
        QStringList made;
        for (int i = 0; i < next.size(); ++i)
            made << numbers.next();
        QCOMPARE(made, next);
    }

    // A file attached by hand whose content is stored already is found, with its book, even when
    // it was stored before the hashes were kept.
    void storedCopyIsFound()
    {
        put(QStringLiteral("a.txt"), "first");
        QVERIFY(BatchImport::run(*db, books, options()).booksAdded == 1);
        db->ExecSQL("delete from filehash"); // as a file made before the table
        const QString same = folder->file(QStringLiteral("same.txt"));
        QVERIFY(samples::write(same, "first"));
        const auto found = FileHashes::storedCopyOf(*db, same);
        QVERIFY(found.ok());
        QVERIFY(found->has_value());
        QCOMPARE((*found)->bookTitle, QStringLiteral("a"));
        const QString other = folder->file(QStringLiteral("other.txt"));
        QVERIFY(samples::write(other, "firsT"));
        QVERIFY(!FileHashes::storedCopyOf(*db, other)->has_value());
        // Deleting the attachment forgets its hash.
        db->ExecSQL("delete from htfujian");
        QCOMPARE(scalar(*db, "select count(*) from filehash").toInt(), 0);
    }

    // The export: "书名 - 作者.ext", unsafe characters replaced, a taken name numbered, nothing
    // overwritten, subfolders per category below the one exported.
    void exportsWithSafeNewNames()
    {
        db->ExecSQL("insert into hetongfenname(Id, PID, CAPTION) values (3, 1, '小说:中')");
        db->ExecSQL("insert into htxx(Id, FID, biaoti, yifang) values (1, 1, 'A/B: 上', '某人'), "
                    "(2, 3, '围城', '钱钟书'), (3, 2, '别处', '')");
        const auto attach = [&](int book, const QString &name, const QByteArray &bytes) {
            db->ExecSQL(
                QStringLiteral("insert into htfujian(htxxID, filename, leixing, fujian) values(?, ?, ?, ?)"),
                {book, name, name.right(3), bytes});
        };
        attach(1, QStringLiteral("x.pdf"), "one");
        attach(1, QStringLiteral("y.pdf"), "two");
        attach(2, QStringLiteral("w.epub"), "three");
        attach(3, QStringLiteral("z.txt"), "four");
        const QString target = folder->file(QStringLiteral("导出"));
        QDir().mkpath(target);
        QVERIFY(samples::write(QDir(target).filePath(QStringLiteral("围城 - 钱钟书.epub")), "mine"));

        const QList<BatchExport::Item> items = BatchExport::itemsOfCategory(*db, 1, false);
        QCOMPARE(items.size(), 3); // category 1 and its child, not category 2
        BatchProgress progress;
        const BatchExport::Report report = BatchExport::run(*db, items, target, &progress);
        QCOMPARE(report.written, 3);
        QCOMPARE(progress.filesDone.load(), 3);
        const auto read = [&](const QString &name) {
            QFile f(QDir(target).filePath(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        QCOMPARE(read(QStringLiteral("A_B_ 上 - 某人.pdf")), QByteArray("one"));
        QCOMPARE(read(QStringLiteral("A_B_ 上 - 某人 (2).pdf")), QByteArray("two"));
        QCOMPARE(read(QStringLiteral("围城 - 钱钟书.epub")), QByteArray("mine")); // never overwritten
        QCOMPARE(read(QStringLiteral("围城 - 钱钟书 (2).epub")), QByteArray("three"));
        QCOMPARE(report.renamed.size(), 2);

        // Subfolders follow the categories below the exported one.
        const QString nested = folder->file(QStringLiteral("分类"));
        const BatchExport::Report byCategory =
            BatchExport::run(*db, BatchExport::itemsOfCategory(*db, 0, true), nested);
        QCOMPARE(byCategory.written, 4);
        QVERIFY(QFile::exists(QDir(nested).filePath(QStringLiteral("文学/小说_中/围城 - 钱钟书.epub"))));
        QVERIFY(QFile::exists(QDir(nested).filePath(QStringLiteral("其他/别处.txt"))));

        // The books of a list statement, in its order.
        const QList<BatchExport::Item> listed = BatchExport::itemsOfList(
            *db, QStringLiteral("select Id from htxx where Id >= ? order by Id desc"), {2}, false);
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.first().storedName, QStringLiteral("z.txt"));

        // A cancel leaves no partial file and stops.
        BatchProgress stop;
        stop.cancel();
        const QString cancelled = folder->file(QStringLiteral("取消"));
        QDir().mkpath(cancelled);
        const BatchExport::Report none = BatchExport::run(*db, items, cancelled, &stop);
        QVERIFY(none.cancelled);
        QCOMPARE(QDir(cancelled).entryList(QDir::Files).size(), 0);
    }
};

int main(int argc, char *argv[])
{
    // This program is also the child that looks inside the files, as the application is.
    if (ebooks::isInspectChild(argc, argv))
        return ebooks::runInspectChild(argc, argv);
    QGuiApplication application(argc, argv); // the sample PDFs are written by Qt's PDF writer
    TestBatchImport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_batchimport.moc"
