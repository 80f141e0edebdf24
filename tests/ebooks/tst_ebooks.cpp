// Covers, details and text of PDF and EPUB files, and the full-text index over the catalogue.
#include "EbookSamples.h"
#include "SampleCatalogue.h"
#include "attachments/AttachmentStore.h"
#include "books/BookStore.h"
#include "coresupport/CoreTestSupport.h"
#include "ebooks/ChildSandbox.h"
#include "ebooks/EbookInspect.h"
#include "ebooks/EbookText.h"
#include "ebooks/EpubPackage.h"
#include "ebooks/FullTextIndex.h"
#include "ebooks/FullTextIndexer.h"
#include "ebooks/FullTextTokens.h"
#include "exchange/CsvText.h"
#include "exchange/TextDecoder.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "session/DataFile.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using ebooks::FullTextIndex;

namespace {

const QString chinesePage = QStringLiteral("全文检索的中文测试页面，包含图书馆藏。");
const QString englishPage = QStringLiteral("The Quick Brown Fox jumps over the lazy dog.");

using samples::Catalogue;

QByteArray chapterEpub(const QString &text)
{
    return samples::epub({{QStringLiteral("OEBPS/content.opf"),
                           samples::opf(QStringLiteral("<dc:title>书</dc:title>"),
                                        QStringLiteral("<item id=\"c1\" href=\"c1.xhtml\" "
                                                       "media-type=\"application/xhtml+xml\"/>"),
                                        {QStringLiteral("c1")})},
                          {QStringLiteral("OEBPS/c1.xhtml"), samples::xhtml(text)}});
}

bool reddish(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80; }

// An EPUB whose first chapter says `first`, followed `times` times in its reading order by
// `chapter` (already XHTML): zipped, a chapter of one letter repeated weighs next to nothing.
QByteArray repeatingEpub(const QString &first, const QByteArray &chapter, int times)
{
    const QStringList spine = QStringList{QStringLiteral("c1")} + QStringList(times, QStringLiteral("c2"));
    return samples::epub(
        {{QStringLiteral("OEBPS/content.opf"),
          samples::opf(
              QStringLiteral("<dc:title>书</dc:title>"),
              QStringLiteral("<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                             "<item id=\"c2\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\"/>"),
              spine)},
         {QStringLiteral("OEBPS/c1.xhtml"), samples::xhtml(first)},
         {QStringLiteral("OEBPS/c2.xhtml"), chapter}});
}

// A PDF written out by hand: a first page that says `first`, then a page whose content is one
// text array of `count` one-letter strings, compressed.
QByteArray hugeTextArrayPdf(const QByteArray &first, int count)
{
    const QByteArray huge = "BT /F1 12 Tf 72 700 Td [" + QByteArray("(x) -1 ").repeated(count) + "] TJ ET";
    const QByteArray packed = qCompress(huge, 9).mid(4); // the zlib stream without Qt's length
    const QByteArray plain = "BT /F1 24 Tf 72 700 Td (" + first + ") Tj ET";
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(plain.size()) + " >>\nstream\n" + plain + "\nendstream",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
        "/Contents 6 0 R >>",
        "<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Lowered limits for one test, put back after it.
struct LimitsForTest {
    explicit LimitsForTest(const ebooks::TextLimits &limits) { ebooks::setTextLimits(limits); }
    ~LimitsForTest() { ebooks::setTextLimits({}); }
};

} // namespace

class TestEbooks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokens_data();
    void tokens();
    void snippets();
    void pdfCoverAndDetails();
    void coverBecomesThePreview();
    void epubCoverAndDetails_data();
    void epubCoverAndDetails();
    void filesWithoutCover_data();
    void filesWithoutCover();
    void hangingChildIsStopped();
    void killedChildIsReplaced();
    void plainTextInBlocks_data();
    void plainTextInBlocks();
    void storedTextIndexedInPlace();
    void chineseAndEnglishWordsFound();
    void deletedAttachmentsAndBooksNoLongerFound();
    void bookSearchWithContents();
    void indexResumesAndRepairs();
    void backgroundIndexer();
    void deeplyNestedDetails();
    void limitsCutTheText_data();
    void limitsCutTheText();
    void stopEndsTheReading();
    void childIsWalledIn();
};

void TestEbooks::tokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tokens");
    QTest::addColumn<QString>("match");
    QTest::newRow("chinese pairs") << QStringLiteral("图书馆") << QStringLiteral("图书 书馆")
                                   << QStringLiteral("\"图书 书馆\"");
    QTest::newRow("latin lower-cased") << QStringLiteral("Hello, WORLD!") << QStringLiteral("hello world")
                                       << QStringLiteral("\"hello\" \"world\"");
    QTest::newRow("mixed") << QStringLiteral("Qt6的中文") << QStringLiteral("qt6 的中 中文")
                           << QStringLiteral("\"qt6 的中 中文\"");
    QTest::newRow("line break inside chinese") << QStringLiteral("中\n文 a") << QStringLiteral("中文 a")
                                               << QStringLiteral("中* 文* \"a\""); // typed blanks part words
    QTest::newRow("single ideograph")
        << QStringLiteral("书") << QStringLiteral("书") << QStringLiteral("书*");
    QTest::newRow("kangxi radical read as ideograph")
        << QStringLiteral("中⽂").normalized(QString::NormalizationForm_KC) << QStringLiteral("中文")
        << QStringLiteral("\"中文\"");
    QTest::newRow("nothing to find") << QStringLiteral("，。!?") << QString() << QString();
    QTest::newRow("quotes cannot break the expression")
        << QStringLiteral("\"a\" OR") << QStringLiteral("a or") << QStringLiteral("\"a\" \"or\"");
}

void TestEbooks::tokens()
{
    QFETCH(QString, text);
    QFETCH(QString, tokens);
    QFETCH(QString, match);
    QCOMPARE(ebooks::indexTokens(text), tokens);
    QCOMPARE(ebooks::matchExpression(text), match);
}

void TestEbooks::snippets()
{
    const QString body = QStringLiteral("第一章 开始\n") + QString(100, u'啊') +
                         QStringLiteral("这里说到图\n书馆和 Library 的故事") + QString(100, u'哦');
    const QString chinese = ebooks::snippet(body, QStringLiteral("图书馆"));
    QVERIFY2(chinese.contains(QStringLiteral("图 书馆")), qPrintable(chinese)); // across the line break
    QVERIFY(chinese.startsWith(u'…') && chinese.endsWith(u'…'));
    QVERIFY(chinese.size() <= 70);
    QVERIFY(ebooks::snippet(body, QStringLiteral("library")).contains(QStringLiteral("Library")));
    QVERIFY(ebooks::snippet(body, QStringLiteral("brary")).isEmpty()); // only whole words
    QVERIFY(ebooks::snippet(body, QStringLiteral("不在")).isEmpty());
}

void TestEbooks::pdfCoverAndDetails()
{
    Catalogue catalogue;
    const QString path = catalogue.file(
        QStringLiteral("书.pdf"),
        samples::pdf({chinesePage}, Qt::red, QStringLiteral("张三 Zhang"), QStringLiteral("测试摘要")));
    const Result<ebooks::Inspection> inspection = ebooks::inspect(path); // in the child process
    QVERIFY2(inspection.ok(), qPrintable(inspection.error()));
    QCOMPARE(inspection->metadata.author, QStringLiteral("张三 Zhang"));
    QCOMPARE(inspection->metadata.summary, QStringLiteral("测试摘要"));
    const QImage cover = inspection->cover;
    QCOMPARE(std::max(cover.width(), cover.height()), ebooks::CoverRenderSide);
    QVERIFY(reddish(cover.pixel(cover.width() / 2, 2)));
    QVERIFY(!reddish(cover.pixel(cover.width() / 2, cover.height() - 2)));

    const QImage preview = QImage::fromData(ebooks::coverPreview(cover), "ICO");
    QVERIFY(!preview.isNull());
    QVERIFY(preview.width() <= ebooks::CoverWidth && preview.height() == ebooks::CoverHeight);
    QVERIFY(reddish(preview.pixel(preview.width() / 2, 1)));
}

void TestEbooks::coverBecomesThePreview()
{
    Catalogue catalogue;
    const qint64 id = catalogue.attach(QStringLiteral("书.pdf"), samples::pdf({chinesePage}, Qt::red));
    const AttachmentStore::Entry entry = AttachmentStore::listAttachments(catalogue.connection, 1).value(0);
    QCOMPARE(entry.id, id);
    const Result<QImage> read = AttachmentStore::previewImage(entry); // as the strip reads it
    QVERIFY2(read.ok(), qPrintable(read.error()));
    const QImage &preview = *read;
    QVERIFY(!preview.isNull());
    QCOMPARE(preview.height(), ebooks::CoverHeight);
    QVERIFY(reddish(preview.pixel(preview.width() / 2, 1)));
    // Any other file keeps its icon.
    catalogue.attach(QStringLiteral("a.txt"), QByteArray("text"));
    QCOMPARE(AttachmentStore::listAttachments(catalogue.connection, 1).value(1).pic,
             AttachmentStore::iconPreview({}));
}

void TestEbooks::epubCoverAndDetails_data()
{
    QTest::addColumn<QString>("coverItem");
    QTest::addColumn<QString>("coverMeta");
    const QString item =
        QStringLiteral("<item id=\"pic\" href=\"images/%1.png\" media-type=\"image/png\" %2/>");
    QTest::newRow("cover-image property") << item.arg("cover", "properties=\"cover-image\"") << QString();
    QTest::newRow("meta name=cover") << item.arg("cover", "")
                                     << QStringLiteral("<meta name=\"cover\" content=\"pic\"/>");
}

void TestEbooks::epubCoverAndDetails()
{
    QFETCH(QString, coverItem);
    QFETCH(QString, coverMeta);
    Catalogue catalogue;
    const QString metadata =
        QStringLiteral("<dc:title>书</dc:title><dc:creator>李四</dc:creator>"
                       "<dc:creator>王五</dc:creator><dc:publisher>人民出版社</dc:publisher>"
                       "<dc:description>&lt;p&gt;一本&lt;b&gt;好书&lt;/b&gt;&lt;/p&gt;</dc:description>") +
        coverMeta;
    const QByteArray book =
        samples::epub({{QStringLiteral("OEBPS/content.opf"), samples::opf(metadata, coverItem, {})},
                       {QStringLiteral("OEBPS/images/cover.png"), samples::png(Qt::blue)}});
    const Result<ebooks::Inspection> inspection =
        ebooks::inspect(catalogue.file(QStringLiteral("书.epub"), book));
    QVERIFY2(inspection.ok(), qPrintable(inspection.error()));
    QCOMPARE(inspection->metadata.author, QStringLiteral("李四、王五"));
    QCOMPARE(inspection->metadata.publisher, QStringLiteral("人民出版社"));
    QCOMPARE(inspection->metadata.summary, QStringLiteral("一本 好书"));
    QVERIFY(!inspection->cover.isNull());
    QCOMPARE(QColor(inspection->cover.pixel(5, 5)), QColor(Qt::blue));
}

// Files that attach as any other file, with their type's icon as preview.
void TestEbooks::filesWithoutCover_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens"); // the details can still be read, only the cover is refused
    const QByteArray pdf = samples::pdf({chinesePage});
    QTest::newRow("pdf cut short") << "cut.pdf" << pdf.left(pdf.size() / 3) << false;
    QTest::newRow("not a pdf at all") << "fake.pdf" << QByteArray("%PDF-1.7\nnothing here\n") << false;
    QTest::newRow("epub cut short") << "cut.epub" << chapterEpub(chinesePage).left(200) << false;
    QTest::newRow("epub without container")
        << "bare.epub" << samples::epub({}).replace("META-INF/container.xml", "META-INF/other.xmlxx")
        << false;
    const QString outside =
        QStringLiteral("<item id=\"pic\" href=\"../../secret.png\" media-type=\"image/png\" "
                       "properties=\"cover-image\"/>");
    QTest::newRow("epub cover outside the archive")
        << "outside.epub"
        << samples::epub({{QStringLiteral("OEBPS/content.opf"), samples::opf({}, outside, {})},
                          {QStringLiteral("secret.png"), samples::png(Qt::green)},
                          {QStringLiteral("../secret.png"), samples::png(Qt::green)}})
        << true;
    // A PNG header that claims 60,000 x 60,000 pixels.
    QByteArray huge = samples::png(Qt::green, 1, 1);
    huge.replace(16, 8, QByteArray::fromHex("0000ea600000ea60"));
    const QString hugeItem = QStringLiteral("<item id=\"pic\" href=\"huge.png\" media-type=\"image/png\" "
                                            "properties=\"cover-image\"/>");
    QTest::newRow("epub cover too large")
        << "huge.epub"
        << samples::epub({{QStringLiteral("OEBPS/content.opf"), samples::opf({}, hugeItem, {})},
                          {QStringLiteral("OEBPS/huge.png"), huge}})
        << true;
}

void TestEbooks::filesWithoutCover()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    Catalogue catalogue;
    const QString path = catalogue.file(name, bytes);
    const Result<ebooks::Inspection> inspection = ebooks::inspect(path);
    QCOMPARE(inspection.ok(), opens);
    if (inspection)
        QVERIFY(inspection->cover.isNull());
    else
        QVERIFY(!inspection.error().isEmpty());

    const qint64 id = catalogue.attach(name, bytes);
    const AttachmentStore::Entry entry = AttachmentStore::listAttachments(catalogue.connection, 1).value(0);
    QCOMPARE(entry.id, id);
    QCOMPARE(entry.pic, AttachmentStore::iconPreview({})); // the built-in icon, as before
    QCOMPARE(AttachmentStore::readAttachment(catalogue.connection, id)->fujian, bytes);
}

void TestEbooks::hangingChildIsStopped()
{
    TempWorkFolder folder;
    const QString script = folder.file(QStringLiteral("hang.sh"));
    QVERIFY(samples::write(script, "#!/bin/sh\nexec sleep 60\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner);
    const QString pdf = folder.file(QStringLiteral("a.pdf"));
    QVERIFY(samples::write(pdf, samples::pdf({chinesePage})));
    ebooks::setInspectProgram(script);
    const Result<ebooks::Inspection> inspection = ebooks::inspect(pdf, 300);
    ebooks::setInspectProgram({});
    QVERIFY(!inspection.ok());
    QCOMPARE(inspection.error(), QStringLiteral("读取封面超时"));
    QCOMPARE(ebooks::inspectChildProcessId(), 0); // killed, not left behind

    // The next file gets a fresh child and its cover.
    const QString next = folder.file(QStringLiteral("b.pdf"));
    QVERIFY(samples::write(next, samples::pdf({chinesePage})));
    const Result<ebooks::Inspection> after = ebooks::inspect(next);
    QVERIFY2(after.ok(), qPrintable(after.error()));
    QVERIFY(reddish(after->cover.pixel(after->cover.width() / 2, 2)));
}

// The child serves one file after another; one that died meanwhile (killed, or out of memory) is
// replaced without a lost cover.
void TestEbooks::killedChildIsReplaced()
{
    TempWorkFolder folder;
    const auto coverColour = [&](const QColor &colour) {
        const QString path = folder.file(colour.name().mid(1) + QStringLiteral(".pdf"));
        if (!samples::write(path, samples::pdf({chinesePage}, colour)))
            return QColor();
        const Result<ebooks::Inspection> inspection = ebooks::inspect(path);
        return inspection ? QColor(inspection->cover.pixel(inspection->cover.width() / 2, 2)) : QColor();
    };
    const auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 60;
    };
    QVERIFY(near(coverColour(Qt::red), Qt::red));
    const qint64 first = ebooks::inspectChildProcessId();
    QVERIFY(first > 0);
    QVERIFY(near(coverColour(Qt::blue), Qt::blue));
    QCOMPARE(ebooks::inspectChildProcessId(), first); // kept for the next file

    QCOMPARE(::kill(pid_t(first), SIGKILL), 0); // dies while the next file is asked of it
    QVERIFY(near(coverColour(Qt::green), Qt::green));
    const qint64 second = ebooks::inspectChildProcessId();
    QVERIFY(second > 0 && second != first);

    QCOMPARE(::kill(pid_t(second), SIGKILL), 0); // found dead before the next file
    QTest::qWait(200);
    QVERIFY(near(coverColour(Qt::yellow), Qt::yellow));
    QVERIFY(ebooks::inspectChildProcessId() != second);
}

// A plain text file read in blocks gives the text of the file decoded whole, wherever a block
// border falls inside a character.
void TestEbooks::plainTextInBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QStringLiteral("ab图书馆 𠀀x€ é中文\n第二行 𪚥 end");
    QTest::newRow("utf-8") << text.toUtf8();
    QTest::newRow("gb18030") << exchange::encodeGb18030(text); // 2- and 4-byte characters
    // Valid UTF-8 over many blocks until one byte near the end: the whole file is GB18030.
    QTest::newRow("gb18030 found late") << text.toUtf8().repeated(20) + exchange::encodeGb18030(text);
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void TestEbooks::plainTextInBlocks()
{
    QFETCH(QByteArray, bytes);
    const QString whole = exchange::decodeText(bytes);
    for (const qint64 block : {4, 5, 6, 7, 9, 11, 1 << 20}) {
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const Result<QString> read = ebooks::plainText(buffer, block);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(*read, whole);
    }
    TempWorkFolder folder;
    const QString path = folder.file(QStringLiteral("a.txt"));
    QVERIFY(samples::write(path, bytes));
    QCOMPARE(ebooks::text(path).value().body, whole);
}

// The index reads a stored file in place, block by block: a GB18030 text of several blocks is
// decoded as a whole, its last words found.
void TestEbooks::storedTextIndexedInPlace()
{
    Catalogue catalogue;
    const QString filler = QStringLiteral("第一章开始了，").repeated(200'000); // 2.8 MB in GB18030
    const qint64 id = catalogue.attach(QStringLiteral("long.txt"),
                                       exchange::encodeGb18030(filler + QStringLiteral("结尾的图书馆 fin")));
    QCOMPARE(FullTextIndex(catalogue.connection).indexPending(), 1);
    QCOMPARE(catalogue.found(QStringLiteral("图书馆")), QList<qint64>{id});
    QCOMPARE(catalogue.found(QStringLiteral("fin")), QList<qint64>{id});
}

void TestEbooks::chineseAndEnglishWordsFound()
{
    Catalogue catalogue;
    QVERIFY(!FullTextIndex::exists(catalogue.connection)); // nothing is made before it is used
    const qint64 pdf = catalogue.attach(QStringLiteral("a.pdf"), samples::pdf({englishPage, chinesePage}));
    const qint64 epub = catalogue.attach(QStringLiteral("b.EPUB"),
                                         chapterEpub(QStringLiteral("电子书里的图书馆 Library")), 2);
    const qint64 text = catalogue.attach(QStringLiteral("c.txt"),
                                         QByteArray("\xcd\xbc\xca\xe9\xb9\xdd quick")); // GB18030 "图书馆"
    const qint64 other = catalogue.attach(QStringLiteral("d.doc"), englishPage.toUtf8());
    // Every file is looked at (a book may have any name); the .doc holds no book and stays out.
    QCOMPARE(FullTextIndex(catalogue.connection).indexPending(), 4);
    QCOMPARE(scalar(catalogue.connection,
                    QStringLiteral("select indexed from fulltext_files where fujianId = %1").arg(other))
                 .toInt(),
             0);

    QCOMPARE(catalogue.found(QStringLiteral("中文")), QList<qint64>{pdf});
    QCOMPARE(catalogue.found(QStringLiteral("图书馆")), (QList<qint64>{pdf, text, epub}));
    QCOMPARE(catalogue.found(QStringLiteral("QUICK")), (QList<qint64>{pdf, text}));
    QCOMPARE(catalogue.found(QStringLiteral("quick 图书馆")), (QList<qint64>{pdf, text}));
    QCOMPARE(catalogue.found(QStringLiteral("library")), QList<qint64>{epub});
    QCOMPARE(catalogue.found(QStringLiteral("标题不算正文")), QList<qint64>{}); // the XHTML head is no text
    QCOMPARE(catalogue.found(QStringLiteral("中文测试 馆藏")), QList<qint64>{pdf});
    QCOMPARE(catalogue.found(QStringLiteral("文中")), QList<qint64>{});
    QCOMPARE(catalogue.found(QStringLiteral("quic")), QList<qint64>{});
    // Everything stays inside the encrypted file.
    QCOMPARE(QDir(catalogue.folder.path()).entryList({QStringLiteral("Zendok*")}, QDir::Files),
             QStringList{QStringLiteral("Zendok.db")});
}

void TestEbooks::deletedAttachmentsAndBooksNoLongerFound()
{
    Catalogue catalogue;
    const qint64 first = catalogue.attach(QStringLiteral("a.pdf"), samples::pdf({chinesePage}));
    const qint64 second = catalogue.attach(QStringLiteral("b.txt"), chinesePage.toUtf8(), 2);
    FullTextIndex(catalogue.connection).indexPending();
    QCOMPARE(catalogue.found(QStringLiteral("图书")), (QList<qint64>{first, second}));

    QVERIFY(AttachmentStore::deleteAttachment(catalogue.connection, first));
    QCOMPARE(catalogue.found(QStringLiteral("图书")), QList<qint64>{second});
    BookStore::remove(catalogue.connection, 2);
    QCOMPARE(catalogue.found(QStringLiteral("图书")), QList<qint64>{});
    QCOMPARE(scalar(catalogue.connection, QStringLiteral("select count(*) from fulltext_files")).toInt(), 0);
}

// The statement parts the book search takes when 全文 is ticked: books whose title matches as
// before, or whose indexed files hold the words, with a snippet of the first hit.
void TestEbooks::bookSearchWithContents()
{
    Catalogue catalogue;
    catalogue.connection.ExecSQL(QStringLiteral("insert into htxx(Id, biaoti) values(3, '无附件')"));
    catalogue.attach(QStringLiteral("a.txt"), QByteArray("no match here"), 1);
    catalogue.attach(QStringLiteral("b.pdf"), samples::pdf({englishPage, chinesePage}), 2);
    FullTextIndex index(catalogue.connection);
    index.indexPending();
    index.prepareStatements();
    FDQuery query(&catalogue.connection);
    query.SQL.Add(QStringLiteral("select a.Id, ") +
                  FullTextIndex::snippetColumn(QStringLiteral("a.Id"), 2, 3) +
                  QStringLiteral(" as snippet from htxx a where a.biaoti like ?1 or ") +
                  FullTextIndex::bookCondition(QStringLiteral("a.Id"), 2) + QStringLiteral(" order by a.Id"));
    const QString typed = QStringLiteral("图书馆");
    query.Params = {QStringLiteral("%无附%"), ebooks::matchExpression(typed), typed};
    query.Open();
    QList<qint64> books;
    QStringList snippets;
    for (; !query.Eof(); query.Next()) {
        books << query.Fields(0).AsInteger();
        snippets << query.Fields(1).AsString();
    }
    QCOMPARE(books, (QList<qint64>{2, 3}));
    QVERIFY2(snippets.at(0).contains(QStringLiteral("包含图书馆藏")), qPrintable(snippets.at(0)));
    QVERIFY(snippets.at(1).isEmpty()); // found by its title, as before
}

void TestEbooks::indexResumesAndRepairs()
{
    Catalogue catalogue;
    const qint64 first = catalogue.attach(QStringLiteral("a.txt"), QByteArray("alpha 图书"));
    FullTextIndex(catalogue.connection).indexPending();
    const qint64 second = catalogue.attach(QStringLiteral("b.txt"), QByteArray("alpha beta"));
    const qint64 damaged = catalogue.attach(QStringLiteral("c.pdf"), QByteArray("%PDF-1.4 broken"));
    // A later run (as after a restart) does only what is not done yet.
    FullTextIndex index(catalogue.connection);
    QCOMPARE(index.pending(10), (QList<qint64>{second, damaged}));
    QCOMPARE(index.indexPending(), 2);
    QCOMPARE(index.pending(10), QList<qint64>{}); // the damaged file is not tried again and again
    QCOMPARE(catalogue.found(QStringLiteral("alpha")), (QList<qint64>{first, second}));

    // An index that lost its text (a copy made without it) is noticed and built again.
    catalogue.connection.ExecSQL(QStringLiteral("delete from fulltext where docid = ?"), {first});
    QVERIFY(index.repair());
    QCOMPARE(index.indexPending(), 3);
    QCOMPARE(catalogue.found(QStringLiteral("alpha")), (QList<qint64>{first, second}));
    QVERIFY(!index.repair());

    // Attachments removed without the trigger (an older program) are dropped from the index.
    catalogue.connection.ExecSQL(QStringLiteral("drop trigger fulltext_forget"));
    catalogue.connection.ExecSQL(QStringLiteral("delete from htfujian where Id = ?"), {second});
    QVERIFY(!index.repair());
    QCOMPARE(catalogue.found(QStringLiteral("alpha")), QList<qint64>{first});
    index.optimize();
    QCOMPARE(catalogue.found(QStringLiteral("图书")), QList<qint64>{first});
}

void TestEbooks::backgroundIndexer()
{
    Catalogue catalogue;
    ebooks::FullTextIndexer indexer(catalogue.connection);
    QSignalSpy finished(&indexer, &ebooks::FullTextIndexer::finished);
    const qint64 id = catalogue.attach(QStringLiteral("a.pdf"), samples::pdf({englishPage}));
    indexer.schedule();
    QVERIFY(finished.wait(30'000));
    QCOMPARE(catalogue.found(QStringLiteral("fox")), QList<qint64>{id});

    // A closed connection stays closed; the run goes on once the program opens it again.
    catalogue.connection.Close();
    indexer.schedule();
    QVERIFY(finished.wait(30'000));
    QVERIFY(!catalogue.connection.Connected());
    catalogue.connection.Open();
    QVERIFY(finished.wait(30'000)); // the resumed run, which must not touch the damage made below

    catalogue.connection.ExecSQL(QStringLiteral("delete from fulltext"));
    QCOMPARE(catalogue.found(QStringLiteral("fox")), QList<qint64>{});
    indexer.rebuild();
    QVERIFY(finished.wait(30'000));
    QCOMPARE(catalogue.found(QStringLiteral("fox")), QList<qint64>{id});
}

// A file whose details are wrapped in 60,000 nested elements is read, not a crash: nothing reads
// it by a call per level.
void TestEbooks::deeplyNestedDetails()
{
    const QString nested = QStringLiteral("<b>").repeated(60'000) + QStringLiteral("深处的作者") +
                           QStringLiteral("</b>").repeated(60'000);
    const QByteArray book = samples::epub(
        {{QStringLiteral("OEBPS/content.opf"),
          samples::opf(
              QStringLiteral("<dc:creator>%1</dc:creator><dc:publisher>%1</dc:publisher>").arg(nested), {},
              {})}});
    const Result<ebooks::EpubPackage> package = ebooks::EpubPackage::openBytes(book); // in this process
    QVERIFY2(package.ok(), qPrintable(package.error()));
    QCOMPARE(package->metadata().author, QStringLiteral("深处的作者"));
    QCOMPARE(package->metadata().publisher, QStringLiteral("深处的作者"));
    Catalogue catalogue;
    const Result<ebooks::Inspection> inspection =
        ebooks::inspect(catalogue.file(QStringLiteral("深.epub"), book));
    QVERIFY2(inspection.ok(), qPrintable(inspection.error()));
    QCOMPARE(inspection->metadata.author, QStringLiteral("深处的作者"));
}

// A file that passes a limit of its reading is indexed as far as it was read, and marked with the
// limit that cut it; the next file is read as ever.
void TestEbooks::limitsCutTheText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("cut");
    // Three chapters of 2 million letters each: far past the 100,000 kept here.
    const QByteArray letters = samples::xhtml(QString(2'000'000, u'x'));
    QTest::newRow("epub text past the length")
        << "long.epub" << repeatingEpub(englishPage, letters, 3) << QStringLiteral("只收录了前 100000 字");
    // Markup without text, read again and again: 40 KB keeps a reader busy for ever.
    const QByteArray markup = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" +
                              QByteArray("<b/>").repeated(5'000'000) + "</body></html>";
    QTest::newRow("epub that keeps the reader busy")
        << "busy.epub" << repeatingEpub(englishPage, markup, 100'000) << QStringLiteral("超过 2 秒");
    QTest::newRow("pdf page of huge text arrays")
        << "arrays.pdf" << hugeTextArrayPdf("The Quick Brown Fox", 8'000'000)
        << QStringLiteral("只收录了已读出的部分");
}

void TestEbooks::limitsCutTheText()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, cut);
    QVERIFY2(bytes.size() < 2'000'000, QByteArray::number(bytes.size()).constData()); // a small file
    LimitsForTest limits({2'000, 100'000});
    Catalogue catalogue;
    const qint64 id = catalogue.attach(name, bytes);
    const qint64 next = catalogue.attach(QStringLiteral("next.txt"), QByteArray("after the hostile one"));
    QCOMPARE(FullTextIndex(catalogue.connection).indexPending(), 2);
    QCOMPARE(catalogue.found(QStringLiteral("fox")), QList<qint64>{id}); // as far as it was read
    QCOMPARE(catalogue.found(QStringLiteral("hostile")), QList<qint64>{next});
    const QMap<qint64, QString> cutShort = FullTextIndex(catalogue.connection).cutShort();
    QCOMPARE(cutShort.keys(), QList<qint64>{id});
    QVERIFY2(cutShort.value(id).contains(cut), qPrintable(cutShort.value(id)));
    // The mark goes with the file.
    QVERIFY(AttachmentStore::deleteAttachment(catalogue.connection, id));
    QVERIFY(FullTextIndex(catalogue.connection).cutShort().isEmpty());
}

// Stopping the indexer (closing the program) kills the reading of a file under way: the file is
// left to read again, nothing of it stored.
void TestEbooks::stopEndsTheReading()
{
    Catalogue catalogue;
    const QByteArray markup = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" +
                              QByteArray("<b/>").repeated(5'000'000) + "</body></html>";
    const qint64 id =
        catalogue.attach(QStringLiteral("busy.epub"), repeatingEpub(englishPage, markup, 100'000));
    auto indexer = std::make_unique<ebooks::FullTextIndexer>(catalogue.connection);
    indexer->schedule();
    QTRY_VERIFY_WITH_TIMEOUT(ebooks::textChildProcessId() > 0, 20'000);
    QTest::qWait(500); // well inside the file, which takes a minute to read
    const pid_t child = pid_t(ebooks::textChildProcessId());
    QVERIFY(indexer->busy());
    indexer.reset();
    // Killed and reaped, not left to finish (a child that answered stays for the next file).
    QCOMPARE(ebooks::textChildProcessId(), 0);
    QCOMPARE(::kill(child, 0), -1);
    QCOMPARE(errno, ESRCH);
    QCOMPARE(FullTextIndex(catalogue.connection).pending(10), QList<qint64>{id});
}

// The child keeps nothing but its channel, may open no file of the owner's and no connection; a
// child confined as the real one is refused when it tries.
void TestEbooks::childIsWalledIn()
{
    Catalogue catalogue;
    const QString secret = catalogue.file(QStringLiteral("secret.txt"), "the owner's");
    QProcess probe;
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe-walls"), secret});
    QVERIFY(probe.waitForFinished(30'000));
    const QString said = QString::fromUtf8(probe.readAllStandardOutput());
    QCOMPARE(said, QStringLiteral("before: read\nafter: open refused, socket refused, exec refused\n"));
    QCOMPARE(probe.exitCode(), 0);

    // The real child runs so confined, its inherited descriptors closed.
    const QString path = catalogue.file(QStringLiteral("a.pdf"), samples::pdf({chinesePage}));
    QVERIFY(ebooks::inspect(path).ok());
    const qint64 pid = ebooks::inspectChildProcessId();
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray fields = status.readAll();
    QVERIFY(fields.contains("NoNewPrivs:\t1"));
    QVERIFY(fields.contains("Seccomp:\t2"));
    // Its descriptors: the channel, the null device, and what it made itself (no file by a name).
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    QStringList targets;
    for (const QString &fd : descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        char target[4096];
        const ssize_t n =
            ::readlink(QFile::encodeName(descriptors.filePath(fd)).constData(), target, sizeof target);
        targets << QString::fromLocal8Bit(target, qMax<ssize_t>(n, 0)).section(u'[', 0, 0);
    }
    targets.removeDuplicates();
    targets.sort();
    QCOMPARE(targets, (QStringList{"/dev/null", "anon_inode:", "socket:"}));
}

// The confined child's attempts, for childIsWalledIn: to read a file of the owner's, to open a
// connection, to start a program.
int probeWalls(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QByteArray path = argv[2];
    const auto readable = [&] {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    };
    std::printf("before: %s\n", readable() ? "read" : "refused");
    ebooks::closeInheritedDescriptors();
    if (!ebooks::confineChild())
        return 2;
    const bool opened = readable();
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    char *const arguments[] = {const_cast<char *>("/bin/true"), nullptr};
    const int exec = ::execv("/bin/true", arguments); // returns only when refused
    std::printf("after: open %s, socket %s, exec %s\n", opened ? "read" : "refused",
                socket >= 0 ? "made" : "refused", exec < 0 ? "refused" : "ran");
    std::fflush(stdout);
    _exit(0); // no leak check at the exit: the walls keep it from reading the process's maps
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--probe-walls") == 0)
        return probeWalls(argc, argv);
    // This program is also the child that looks inside the files, as the application is.
    if (ebooks::isInspectChild(argc, argv))
        return ebooks::runInspectChild(argc, argv);
    QGuiApplication application(argc, argv);
    TestEbooks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ebooks.moc"
