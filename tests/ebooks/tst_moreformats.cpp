// Covers, details and text of MOBI/AZW3, DJVU and FB2 files, and the kind of a file by its content.
// The books are made here: a MOBI written byte by byte (Palm database, MOBI header, EXTH details,
// one uncompressed text record, the cover picture), a DJVU by DjVuLibre's own tools (c44 for the
// page, djvused for the text layer and the metadata), an FB2 as the XML it is.
#include "EbookSamples.h"
#include "SampleCatalogue.h"
#include "attachments/AttachmentStore.h"
#include "coresupport/CoreTestSupport.h"
#include "ebooks/EbookFormat.h"
#include "ebooks/EbookInspect.h"
#include "ebooks/EbookText.h"
#include "ebooks/FullTextIndex.h"
#include "platform/FDConnection.h"
#include "session/DataFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

using ebooks::Kind;

namespace {

// The text every book is made with and the searches look for: one CJK word before two Latin ones,
// so the full-text index is checked on both kinds of word.
const QString bodyText = QStringLiteral("全文检索 hello world");

// The four details each book is written with and each reader must give back unchanged; only
// deeplyNestedFb2 works on a copy, with the summary swapped for a marker.
struct Details {
    QString title;
    QString author;
    QString publisher;
    QString summary;
};
const Details details{QStringLiteral("书的全名"), QStringLiteral("张三"), QStringLiteral("人民出版社"),
                      QStringLiteral("一本书的摘要")};

// Encodes a 60×80 picture of one solid colour in the given Qt image format (PNG unless asked), so
// a cover can later be checked by the colour of its middle pixel.
QByteArray picture(QColor colour, const char *format = "PNG")
{
    QImage image(60, 80, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Passes the details to samples::mobi in the order that builder takes them.
QByteArray mobi(const QString &html, const Details &d, const QByteArray &cover)
{
    return samples::mobi(html, d.title, d.author, d.publisher, d.summary, cover);
}

// samples::fb2 takes the title last, after the body and the cover, so the order here differs from
// mobi's.
QByteArray fb2(const Details &d, const QString &body, const QByteArray &cover)
{
    return samples::fb2(d.author, d.publisher, d.summary, body, cover, d.title);
}

// A one-page DJVU of a red scan, with a text layer and metadata, made by DjVuLibre's tools.
QByteArray djvu(const TempWorkFolder &folder, const Details &d, const QString &text)
{
    // The page is 120×160, the same box the text layer below declares with "(page 0 0 120 160
    // ...)".
    QImage page(120, 160, QImage::Format_RGB32);
    page.fill(Qt::red);
    const QString ppm = folder.file(QStringLiteral("page.ppm"));
    const QString out = folder.file(QStringLiteral("made.djvu"));
    const QString layer = folder.file(QStringLiteral("layer.txt"));
    const QString meta = folder.file(QStringLiteral("meta.txt"));
    // In the metadata text the title is %4 so that it can lead the file while the arguments keep
    // the order author, publisher, summary, title; each value goes between double quotes as
    // djvused reads it.
    if (!page.save(ppm, "PPM") ||
        !samples::write(layer, QStringLiteral("(page 0 0 120 160 \"%1\")\n").arg(text).toUtf8()) ||
        !samples::write(meta,
                        QStringLiteral("title \"%4\"\nauthor \"%1\"\npublisher \"%2\"\nsubject \"%3\"\n")
                            .arg(d.author, d.publisher, d.summary, d.title)
                            .toUtf8()))
        qFatal("cannot write the DJVU's sources");
    // Runs in order: c44 encodes the PPM page into `out`, then djvused edits `out` itself,
    // selecting page 1, setting its text layer and its metadata from the two files, and saving
    // with -s.
    for (const QStringList &command :
         {QStringList{QStringLiteral("c44"), ppm, out},
          QStringList{QStringLiteral("djvused"), out, QStringLiteral("-e"),
                      QStringLiteral("select 1; set-txt %1; set-meta %2").arg(layer, meta),
                      QStringLiteral("-s")}}) {
        // QProcess::execute gives a non-zero value when the tool fails and a negative one when it
        // cannot start or crashes, so a tool that is not installed ends the whole run through
        // qFatal instead of failing one row.
        if (QProcess::execute(command.first(), command.mid(1)) != 0)
            qFatal("%s failed: djvulibre-bin is needed (scripts/install-deps)", qPrintable(command.first()));
    }
    QFile made(out);
    if (!made.open(QIODevice::ReadOnly))
        qFatal("no DJVU made");
    return made.readAll();
}

// Loose bounds, so a cover that went through JPEG or was scaled, and whose colour moved a little,
// still counts as red.
bool reddish(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80; }

// The shared catalogue, with the books of these formats made in its folder.
struct Catalogue : samples::Catalogue {
    // The ending picks the builder; any name not ending in .djvu or .fb2, ".mobi" included, gets
    // MOBI. The MOBI's cover is a JPEG, the FB2's a PNG, and the MOBI body holds a page break as
    // such books do.
    QByteArray book(const QString &name)
    {
        if (name.endsWith(QLatin1String(".djvu")))
            return djvu(folder, details, bodyText);
        if (name.endsWith(QLatin1String(".fb2")))
            return fb2(details, bodyText, picture(Qt::red));
        return mobi(QStringLiteral("<html><body><p>%1</p><mbp:pagebreak/></body></html>").arg(bodyText),
                    details, picture(Qt::red, "JPEG"));
    }
};

} // namespace

// Each *_data slot fills a table whose rows its namesake runs once each.
class TestMoreFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void kindByContent_data();
    void kindByContent();
    void coverAndDetails_data();
    void coverAndDetails();
    void attachedBookShowsItsCoverAndIsFound_data();
    void attachedBookShowsItsCoverAndIsFound();
    void damagedFilesAreRefusedClearly_data();
    void damagedFilesAreRefusedClearly();
    void deeplyNestedFb2();
};

void TestMoreFormats::kindByContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Kind>("kind");
    // The folder lives only while the rows are made; the DJVU's bytes are read out of it before it
    // goes.
    TempWorkFolder folder;
    // A PDF header and its binary comment line are enough for the kind.
    QTest::newRow("pdf") << QByteArray("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj") << Kind::Pdf;
    QTest::newRow("epub") << samples::epub({}) << Kind::Epub;
    QTest::newRow("mobi") << mobi(QStringLiteral("<p>x</p>"), details, picture(Qt::red)) << Kind::Mobi;
    QTest::newRow("djvu") << djvu(folder, details, bodyText) << Kind::Djvu;
    QTest::newRow("fb2") << fb2(details, bodyText, {}) << Kind::Fb2;
    // Detection has to look past a UTF-8 byte-order mark to the FB2 root.
    QTest::newRow("fb2 with a byte-order mark") << "\xEF\xBB\xBF" + fb2(details, bodyText, {}) << Kind::Fb2;
    // XML is not enough for FB2: a file with another root element counts as plain text.
    QTest::newRow("other XML is text")
        << QByteArray("<?xml version=\"1.0\"?><html><p>x</p></html>") << Kind::Text;
    QTest::newRow("UTF-8 text") << QStringLiteral("第一行\r\n第二行\n").toUtf8() << Kind::Text;
    // Text in a legacy encoding, not valid UTF-8, with CR LF and a lone LF, still counts as text.
    QTest::newRow("GB18030 text") << QByteArray("\xB5\xDA\xD2\xBB\xD0\xD0\r\n\x81\x30\x81\x30") << Kind::Text;
    QTest::newRow("picture") << picture(Qt::blue) << Kind::Other;
    // An empty file has no kind to find and is Other.
    QTest::newRow("empty") << QByteArray() << Kind::Other;
}

void TestMoreFormats::kindByContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Kind, kind);
    Catalogue catalogue;
    // A name that says nothing: only the content decides.
    QCOMPARE(ebooks::detectFormat(catalogue.file(QStringLiteral("unnamed.bin"), bytes)), kind);
}

void TestMoreFormats::coverAndDetails_data()
{
    QTest::addColumn<QString>("name");
    // Row names with AZW3 and MOBI both use ".mobi", since Catalogue::book makes a MOBI for any
    // ending it does not know.
    QTest::addColumn<QString>("madeAs"); // the kind of book written under `name`
    QTest::newRow("mobi") << QStringLiteral("书.mobi") << QStringLiteral(".mobi");
    // An upper-case AZW3 ending over MOBI bytes.
    QTest::newRow("azw3") << QStringLiteral("书.AZW3") << QStringLiteral(".mobi");
    QTest::newRow("djvu") << QStringLiteral("书.djvu") << QStringLiteral(".djvu");
    QTest::newRow("fb2") << QStringLiteral("书.fb2") << QStringLiteral(".fb2");
    // Saved under names that say nothing or something else: read by what they hold.
    QTest::newRow("mobi renamed") << QStringLiteral("book.bin") << QStringLiteral(".mobi");
    QTest::newRow("djvu renamed") << QStringLiteral("scan") << QStringLiteral(".djvu");
    // An FB2 saved as .xml or .txt must be read as FB2, not as the kind its ending names.
    QTest::newRow("fb2 renamed") << QStringLiteral("书.xml") << QStringLiteral(".fb2");
    QTest::newRow("fb2 named txt") << QStringLiteral("书.txt") << QStringLiteral(".fb2");
}

void TestMoreFormats::coverAndDetails()
{
    QFETCH(QString, name);
    QFETCH(QString, madeAs);
    Catalogue catalogue;
    const QString path = catalogue.file(name, catalogue.book(madeAs));
    const Result<ebooks::Inspection> inspection = ebooks::inspect(path); // in the child process
    QVERIFY2(inspection.ok(), qPrintable(inspection.error()));
    QCOMPARE(inspection->metadata.title, details.title);
    QCOMPARE(inspection->metadata.author, details.author);
    QCOMPARE(inspection->metadata.publisher, details.publisher);
    QCOMPARE(inspection->metadata.summary, details.summary);
    const QImage &cover = inspection->cover;
    QVERIFY(!cover.isNull());
    // The cover is scaled so its longer side is at most CoverRenderSide.
    QVERIFY(std::max(cover.width(), cover.height()) <= ebooks::CoverRenderSide);
    // The middle pixel is checked, away from any edge that scaling may blend.
    QVERIFY(reddish(cover.pixel(cover.width() / 2, cover.height() / 2)));
}

// The same nine books, this time through the attachment store and the index.
void TestMoreFormats::attachedBookShowsItsCoverAndIsFound_data() { coverAndDetails_data(); }

void TestMoreFormats::attachedBookShowsItsCoverAndIsFound()
{
    QFETCH(QString, name);
    QFETCH(QString, madeAs);
    Catalogue catalogue;
    const QString path = catalogue.file(name, catalogue.book(madeAs));
    // The extracted text has to hold the body text, whatever markup or layer it came from.
    const QString text = ebooks::text(path).value().body;
    QVERIFY2(text.contains(bodyText), qPrintable(text));

    // Attached through the program's own path: the cover becomes the preview, the text is indexed
    // from the stored value.
    const Result<AttachmentStore::StoredFile> stored = AttachmentStore::LoadFileToDB(
        catalogue.connection, path, QStringLiteral("1000"), QStringLiteral("800"), 1);
    QVERIFY2(stored.ok(), qPrintable(stored.error()));
    // value(0) is the first attachment listed for the same 1 that LoadFileToDB was given.
    const AttachmentStore::Entry entry = AttachmentStore::listAttachments(catalogue.connection, 1).value(0);
    const Result<QImage> preview = AttachmentStore::previewImage(entry);
    QVERIFY2(preview.ok(), qPrintable(preview.error()));
    // The preview is fitted to CoverHeight; its width follows the picture.
    QCOMPARE(preview->height(), ebooks::CoverHeight);
    QVERIFY(reddish(preview->pixel(preview->width() / 2, preview->height() / 2)));

    ebooks::FullTextIndex index(catalogue.connection);
    // indexPending indexes what was stored and not yet indexed; each word then has to give exactly
    // one hit, this attachment.
    index.indexPending();
    for (const QString &word : {QStringLiteral("全文检索"), QStringLiteral("hello")}) {
        const QList<ebooks::FullTextIndex::Hit> hits = index.search(word);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().attachmentId, stored->id);
    }
}

void TestMoreFormats::damagedFilesAreRefusedClearly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = mobi(QStringLiteral("<p>x</p>"), details, picture(Qt::red));
    // A MOBI that ends after its first 100 bytes.
    QTest::newRow("mobi cut short") << QStringLiteral("cut.mobi") << good.left(100);
    QByteArray wild = good;
    wild.replace(78, 8, QByteArray("\x7f\xff\xff\xf0\0\0\0\0", 8)); // record 0 far past the end
    QTest::newRow("mobi pointing outside") << QStringLiteral("wild.azw3") << wild;
    // "BOOKMOBI" after 60 bytes, where a Palm database keeps its type and creator, so the file
    // looks like a MOBI while everything else is 0x01 and 0xFF noise.
    QTest::newRow("mobi of noise") << QStringLiteral("noise.mobi")
                                   << QByteArray(60, '\x01') + "BOOKMOBI" + QByteArray(300, '\xff');
    // The explicit length of 32 keeps the zero bytes of the size field, which would otherwise end
    // the literal as a C string.
    QTest::newRow("djvu of noise") << QStringLiteral("noise.djvu")
                                   << QByteArray("AT&TFORM\0\0\0\x10"
                                                 "DJVUjunkjunkjunkjunk",
                                                 32);
    const QByteArray book = fb2(details, bodyText, picture(Qt::red));
    // The FB2 stops just before <book-title>, inside its details.
    QTest::newRow("fb2 cut in its details")
        << QStringLiteral("cut.fb2") << book.left(book.indexOf("<book-title>"));
    // Well-formed XML, but with a root that is not an FB2 one.
    QTest::newRow("fb2 of another root")
        << QStringLiteral("other.fb2") << QByteArray("<html><body>x</body></html>");
    // The length of 10 keeps the leading zero byte in the array.
    QTest::newRow("fb2 of noise") << QStringLiteral("noise.fb2") << QByteArray("\0\x01\x02<<>>&&", 10);
}

void TestMoreFormats::damagedFilesAreRefusedClearly()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    Catalogue catalogue;
    const QString path = catalogue.file(name, bytes);
    // Both readers, the one for details and the one for text, must fail with the same marker text
    // in their error.
    const Result<ebooks::Inspection> inspection = ebooks::inspect(path);
    QVERIFY(!inspection.ok());
    QVERIFY2(inspection.error().contains(QStringLiteral("已损坏")), qPrintable(inspection.error()));
    const Result<ebooks::Text> text = ebooks::text(path);
    QVERIFY(!text.ok());
    QVERIFY2(text.error().contains(QStringLiteral("已损坏")), qPrintable(text.error()));

    // Still the user's file: it is stored, with its type's icon, and indexing it fails quietly.
    const Result<AttachmentStore::StoredFile> stored = AttachmentStore::LoadFileToDB(
        catalogue.connection, path, QStringLiteral("1000"), QStringLiteral("800"), 1);
    QVERIFY2(stored.ok(), qPrintable(stored.error()));
    // The stored file falls back to the icon that iconPreview gives for an empty argument, not to
    // a cover.
    QCOMPARE(AttachmentStore::listAttachments(catalogue.connection, 1).value(0).pic,
             AttachmentStore::iconPreview({}));
    // Indexing the damaged file must neither stop nor add words: the search after it finds
    // nothing.
    ebooks::FullTextIndex(catalogue.connection).indexPending();
    QVERIFY(ebooks::FullTextIndex(catalogue.connection).search(QStringLiteral("hello")).isEmpty());

    // The child that met the damage answers the next book as before.
    const QString goodPath =
        catalogue.file(QStringLiteral("good.fb2"), catalogue.book(QStringLiteral("good.fb2")));
    // A good FB2 inspected right after the damage must still succeed.
    QVERIFY(ebooks::inspect(goodPath).ok());
}

void TestMoreFormats::deeplyNestedFb2()
{
    // Sections nested far deeper than any call stack would take, the text at the bottom; the
    // annotation (read for the details) nested as deep.
    constexpr int depth = 200'000;
    // Builds `depth` opening tags, the text, then `depth` closing tags, so the text sits 200,000
    // levels down.
    const auto nested = [](const QByteArray &element, const QString &text) {
        QByteArray bytes;
        // Each level adds "<" + element + ">" and "</" + element + ">", 2×size + 5 bytes; for
        // "section" that is 19 bytes, about 3.8 MB in all.
        bytes.reserve(depth * (2 * element.size() + 5));
        for (int i = 0; i < depth; ++i)
            bytes += "<" + element + ">";
        bytes += text.toUtf8();
        for (int i = 0; i < depth; ++i)
            bytes += "</" + element + ">";
        return bytes;
    };
    // The markers "@" and "@@" are written as ordinary paragraphs, then swapped for the nested
    // sections and paragraphs; "<p>@</p>" does not occur inside "<p>@@</p>", so each replace hits
    // only its own marker.
    Details deep = details;
    deep.summary = QStringLiteral("@@");
    QByteArray book = fb2(deep, QStringLiteral("@"), {});
    book.replace("<p>@</p>", nested("section", bodyText));
    book.replace("<p>@@</p>", nested("p", details.summary));
    Catalogue catalogue;
    const QString path = catalogue.file(QStringLiteral("deep.fb2"), book);
    const Result<ebooks::Text> text = ebooks::text(path);
    QVERIFY2(text.ok(), qPrintable(text.error()));
    QVERIFY(text->body.contains(bodyText));
    const Result<ebooks::Inspection> inspection = ebooks::inspect(path);
    QVERIFY2(inspection.ok(), qPrintable(inspection.error()));
    QCOMPARE(inspection->metadata.author, details.author);
    QCOMPARE(inspection->metadata.title, details.title);
    // The summary has to come back as its plain text, although it lies under 200,000 nested
    // paragraphs.
    QCOMPARE(inspection->metadata.summary, details.summary);
}

int main(int argc, char *argv[])
{
    // This program is also the child that looks inside the files, as the application is.
    if (ebooks::isInspectChild(argc, argv))
        return ebooks::runInspectChild(argc, argv);
    // Otherwise this is an ordinary test run.
    QCoreApplication application(argc, argv);
    TestMoreFormats test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_moreformats.moc"
