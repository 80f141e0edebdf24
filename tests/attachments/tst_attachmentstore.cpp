/*
 * Tests the attachment store, which puts a book's files into the htfujian table. JPEG files with
 * the lower-case jpg type are decoded at a reduced libjpeg scale, fitted into a requested box and
 * stored as a quality-90 picture plus a quality-40 thumbnail. Other files are streamed in whole in
 * chunks, with a 32 x 32 icon as their preview. Each test builds a fresh encrypted SQLite database
 * through the Database helper, stores files through LoadFileToDB or LoadFilesToDB, and reads rows
 * back through a second connection. Helpers write JPEGs directly through libjpeg for colour
 * spaces, markers and scan counts that no fixture has, and cleanup puts back the chunk size that
 * single tests change.
 */
#include "attachments/AttachmentStore.h"
#include "attachments/JpegCodec.h"
#include "platform/BlobStream.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/IconFile.h"
#include "platform/Shell.h"
#include "session/DataFile.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {

// A fresh encrypted database with the program's tables in a temporary working folder.
struct Database {
    // Declared before the connection, so C++ constructs it first and destroys it only after the
    // connection is gone.
    TempWorkFolder folder;
    FDConnection connection;

    Database()
    {
        connection.Params.Add(QStringLiteral("DriverID=SQLite"));
        connection.Params.Add(QStringLiteral("Database=Zendok.db"));
        connection.Params.Add(QStringLiteral("Password=Wirmal.Qex"));
        // The statements run in the order DataFile gives them, so each Database starts with the
        // program's tables empty, htfujian among them.
        for (const QString &statement : DataFile::createStatements())
            connection.ExecSQL(statement);
    }
    // Counts rows for every book at once; the refusal and cancellation tests use it to prove that
    // nothing at all was written.
    qint64 rows()
    {
        return connection.ExecSQLScalar(QStringLiteral("select count(*) from htfujian")).toLongLong();
    }
    // Returns the path of the new file in the temporary folder. A failed open or a short write
    // ends the whole run through qFatal, so no test goes on with a wrong file.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.file(name);
        QFile file(path);
        // Comparing the written count with the size catches partial writes; an empty array writes
        // zero bytes and passes.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a test file");
        return path;
    }
};

// Gives an empty array when the file cannot be opened, so tests that need a fixture check isEmpty
// to notice a missing one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Full path of a fixture in the pictures folder of the test data.
QString picture(const char *name) { return testData(QStringLiteral("pictures/") + QLatin1String(name)); }

// A JPEG written straight through libjpeg from raw samples, for colour spaces and markers that no
// fixture has. `inkAdobe` samples follow Adobe's convention (255 = no ink).
QByteArray writeJpeg(int width, int height, int components, J_COLOR_SPACE input, J_COLOR_SPACE stored,
                     bool adobeMarker, const QByteArray &samples)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // libjpeg's standard error manager exits the process on a fatal error, so a bad parameter here
    // stops the run instead of returning.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest lets libjpeg allocate the output buffer and fills in buffer and size when
    // compression finishes; the copy below then frees it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    // in_color_space has to be set before jpeg_set_defaults, which picks its defaults from it.
    cinfo.input_components = components;
    cinfo.in_color_space = input;
    jpeg_set_defaults(&cinfo);
    // jpeg_set_colorspace chooses what is written to the file and turns the Adobe marker on for
    // CMYK and YCCK. Setting write_Adobe_marker after it is what lets the plain CMYK case go
    // without one.
    jpeg_set_colorspace(&cinfo, stored);
    cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    // Quality 95 keeps the decoded colours close to the samples, so the colour checks can use
    // small tolerances; TRUE keeps the table values in the baseline range.
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Each scanline starts width * components bytes after the previous one, so samples must
        // hold height such rows. The const_cast only suits libjpeg's non-const row type; libjpeg
        // only reads the input rows.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char *>(samples.constData())) +
                       qsizetype(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied out so the buffer libjpeg allocated with malloc can be released with free right
    // after.
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// A progressive colour JPEG as libjpeg writes one: ten scans.
QByteArray progressiveJpeg(int width, int height)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Called after the defaults, it replaces the single baseline scan with libjpeg's standard
    // progressive script, which for three channels makes ten scans.
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // One mid-grey row serves every line: only the scan structure matters here, not the picture.
    QByteArray row(width * 3, '\x80');
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW line = reinterpret_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// Repeats one pixel's component bytes width * height times, the interleaved layout writeJpeg
// reads; 64 x 48 with four bytes gives 12288 bytes.
QByteArray solidSamples(int width, int height, QByteArray pixel)
{
    QByteArray samples;
    for (int i = 0; i < width * height; ++i)
        samples.append(pixel);
    return samples;
}

// An RGB picture in four quadrants: red, green / blue, white.
QByteArray quadrantsJpeg(int width, int height)
{
    QByteArray samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer halves: for 600 wide, columns 0 to 299 are left and 300 to 599 are right.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const char *rgb = !bottom ? (!right ? "\xff\x00\x00" : "\x00\xff\x00")
                                      : (!right ? "\x00\x00\xff" : "\xff\xff\xff");
            samples.append(rgb, 3);
        }
    // Stored as YCbCr without an Adobe marker, the usual form of an ordinary colour JPEG.
    return writeJpeg(width, height, 3, JCS_RGB, JCS_YCbCr, false, samples);
}

// The file with an Exif block (APP1, one orientation entry) put in right after the start marker,
// as cameras write it.
QByteArray withExif(const QByteArray &jpeg)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);                 // little-endian TIFF header, IFD at 8
    tiff.append("\x01\0", 2);                              // one entry
    tiff.append("\x12\x01\x03\0\x01\0\0\0\x01\0\0\0", 12); // Orientation, SHORT, 1, value 1
    tiff.append("\0\0\0\0", 4);                            // no next IFD
    QByteArray app1("Exif\0\0", 6);
    app1.append(tiff);
    QByteArray segment("\xff\xe1", 2);
    // The segment length counts its own two length bytes: 6 + 26 bytes of payload gives 34.
    const int length = int(app1.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(app1);
    // Spliced in after the two-byte start-of-image marker, so the APP1 segment comes before
    // everything the encoder wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The first value of the first quantisation table: 3 for libjpeg's quality 90, 20 for quality 40.
int firstQuantValue(const QByteArray &jpeg)
{
    // Walks the marker segments from just after the start marker. Each one is FF, a marker byte, a
    // big-endian length that counts itself, then the body, so the next one starts 2 + length bytes
    // on.
    for (qsizetype i = 2; i + 4 < jpeg.size();) {
        // A byte other than FF where a marker should be means the walk lost its place, and -1
        // means no answer.
        if (uchar(jpeg[i]) != 0xff)
            return -1;
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        // In a DQT segment the byte after the length holds precision and table number, and the
        // next byte is the table's first value for 8-bit tables.
        if (marker == 0xdb)
            return uchar(jpeg[i + 5]);
        // Reaching start of scan means no quantisation table came before the image data.
        if (marker == 0xda)
            return -1;
        i += 2 + length;
    }
    return -1;
}

// Averages over the rectangle with its bottom and right edges included. Adding n / 2 before
// dividing rounds to the nearest value, so a mean of 130.5 gives 131.
QColor meanColour(const QImage &image, const QRect &rect)
{
    qint64 r = 0, g = 0, b = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = qint64(rect.width()) * rect.height();
    return QColor(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n));
}

// True when each of the three colour channels differs by at most tolerance; alpha is not compared.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Formats a colour as (r,g,b) for failure messages.
QString text(const QColor &c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// One htfujian row. book is the htxxID column, pic the preview (a thumbnail JPEG or an icon file)
// and fujian the stored content. With no row found, the values stay 0 and empty.
struct StoredRow {
    qint64 book = 0;
    QString filename, leixing;
    QByteArray pic, fujian;
};

// Read back through a second connection, as another reader of the file would.
StoredRow storedRow(qint64 id)
{
    // A separate connection shows what is visible outside the connection that stored the row.
    auto second = openSecondConnection();
    FDQuery query(second.get());
    query.SQL.Add(QStringLiteral("select htxxID, filename, leixing, pic, fujian from htfujian where Id = ?"));
    query.Params = {id};
    query.Open();
    StoredRow row;
    // An Id with no row leaves the default StoredRow, so tests see book 0 and empty bytes.
    if (!query.Eof())
        row = {query.Fields(0).AsInteger(), query.Fields(1).AsString(), query.Fields(2).AsString(),
               query.Fields(3).AsBytes(), query.Fields(4).AsBytes()};
    return row;
}

// A 32 x 32 icon with a transparent corner and known colours, as a desktop would hand it over.
QImage knownIcon(int size)
{
    // ARGB32 keeps the transparent corner's alpha when the store turns the icon into an icon file.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 60));
    // Clears a square of a quarter of the side at the top left: 8 x 8 for size 32, 4 x 4 for size
    // 16.
    for (int y = 0; y < size / 4; ++y)
        for (int x = 0; x < size / 4; ++x)
            image.setPixelColor(x, y, Qt::transparent);
    // A single different pixel in the opposite corner shows whether the icon is copied pixel for
    // pixel.
    image.setPixelColor(size - 1, size - 1, QColor(10, 220, 30));
    return image;
}

enum class Icons { None, Known, Small, Desktop };

// None gives an empty provider, so the store uses its built-in icon. Known and Small give fixed
// 32- and 16-pixel icons whatever the path is. Desktop asks the platform shell for the icon of the
// file's type.
AttachmentStore::IconProvider iconProvider(Icons kind)
{
    switch (kind) {
    case Icons::None:
        return {};
    case Icons::Known:
        return [](const QString &) { return QIcon(QPixmap::fromImage(knownIcon(32))); };
    case Icons::Small:
        return [](const QString &) { return QIcon(QPixmap::fromImage(knownIcon(16))); };
    case Icons::Desktop:
        return [](const QString &path) { return Shell::fileTypeIcon(path); };
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}

} // namespace

// Registers Icons with Qt's meta-type system so it can be a QTest data column read with QFETCH.
Q_DECLARE_METATYPE(Icons)

class TestAttachmentStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- picture path ----

    void picturesAreStoredAtTheRequestedSizes_data()
    {
        // widthText and heightText are the raw texts a user types. pictureSize and thumbnailSize
        // are the expected stored sizes, and sourceSize is the size makePicture reports for the
        // file as read.
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QString>("widthText");
        QTest::addColumn<QString>("heightText");
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<QSize>("thumbnailSize");
        QTest::addColumn<QSize>("sourceSize");

        // Fitted inside the width and height in the picture's proportions, never enlarged; the
        // thumbnail is the picture fitted likewise inside a tenth of the box (rounded up).
        const QSize landscapeThumb(100, 75);
        // 600 x 900 in 1000 x 800: the height limits, and 800 / 900 of 600 is 533.3, stored as 533
        // x 800. The thumbnail box is 100 x 80, giving 53 x 80.
        QTest::newRow("portrait fitted") << readFile(picture("portrait-600x900.jpg")) << "1000"
                                         << "800" << QSize(533, 800) << QSize(53, 80) << QSize(600, 900);
        QTest::newRow("exact 400x500") << readFile(picture("exact-400x500.jpg")) << "400"
                                       << "500" << QSize(400, 500) << QSize(40, 50) << QSize(400, 500);
        // 1005 x 801: a tenth rounded up is 101 x 81. The picture becomes 534 x 801 and the
        // thumbnail 54 x 81.
        QTest::newRow("thumbnail box rounds up")
            << readFile(picture("portrait-600x900.jpg")) << "1005"
            << "801" << QSize(534, 801) << QSize(54, 81) << QSize(600, 900);
        // Blanks around 400 are ignored. The height of 50 limits, so 400 x 500 becomes 40 x 50,
        // and the 40 x 5 thumbnail box gives 4 x 5.
        QTest::newRow("blanks around the numbers") << readFile(picture("exact-400x500.jpg")) << " 400 "
                                                   << "50" << QSize(40, 50) << QSize(4, 5) << QSize(400, 500);
        // By proportion a 1 x 1 box would give 0.8 x 1; each side is kept at least one pixel, and
        // the tenth rounds up to a 1 x 1 thumbnail.
        QTest::newRow("one pixel") << readFile(picture("exact-400x500.jpg")) << "1"
                                   << "1" << QSize(1, 1) << QSize(1, 1) << QSize(400, 500);
        // 3000 x 2000 scaled by 1000 / 3000 gives 666.7 rows, stored as 667. The 100 x 80
        // thumbnail box gives 66.7 rows, stored as 67.
        QTest::newRow("large") << readFile(picture("large-3000x2000.jpg")) << "1000"
                               << "800" << QSize(1000, 667) << QSize(100, 67) << QSize(3000, 2000);
        // 800 x 600 already fits in 1000 x 800 and keeps its size; only the thumbnail shrinks, to
        // 100 x 75 in the 100 x 80 box.
        QTest::newRow("progressive, smaller: not enlarged")
            << readFile(picture("progressive-800x600.jpg")) << "1000"
            << "800" << QSize(800, 600) << landscapeThumb << QSize(800, 600);
        QTest::newRow("grayscale") << readFile(picture("gray-640x480.jpg")) << "1000"
                                   << "800" << QSize(640, 480) << landscapeThumb << QSize(640, 480);
        QTest::newRow("cmyk") << readFile(picture("cmyk-640x480.jpg")) << "1000"
                              << "800" << QSize(640, 480) << landscapeThumb << QSize(640, 480);
        // The added Exif orientation is 1, so nothing is turned. 400 x 500 is kept, and the
        // thumbnail fitted into 100 x 80 is 64 x 80.
        QTest::newRow("exif") << withExif(readFile(picture("exact-400x500.jpg"))) << "1000"
                              << "800" << QSize(400, 500) << QSize(64, 80) << QSize(400, 500);
        // 8000 x 6000 gives an 800 x 600 thumbnail box, still larger than 640 x 480, so the
        // picture and the thumbnail both stay 640 x 480.
        QTest::newRow("thumbnail box larger than the picture")
            << readFile(picture("gray-640x480.jpg")) << "8000"
            << "6000" << QSize(640, 480) << QSize(640, 480) << QSize(640, 480);
    }

    void picturesAreStoredAtTheRequestedSizes()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(QString, widthText);
        QFETCH(QString, heightText);
        QFETCH(QSize, pictureSize);
        QFETCH(QSize, thumbnailSize);
        QFETCH(QSize, sourceSize);
        QVERIFY(!jpeg.isEmpty());

        // Each data row gets its own fresh database, so ids and row counts start from empty.
        Database db;
        const QString path = db.write(QStringLiteral("封面 photo.jpg"), jpeg);
        // A name with Chinese characters and a blank checks that the file name is stored as given.
        // The last argument, 7, is the book id that lands in htxxID.
        const auto result = AttachmentStore::LoadFileToDB(db.connection, path, widthText, heightText, 7);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        QVERIFY(result->id > 0);

        const StoredRow row = storedRow(result->id);
        QCOMPARE(row.book, 7);
        QCOMPARE(row.filename, QStringLiteral("封面 photo.jpg"));
        QCOMPARE(row.leixing, QStringLiteral("jpg"));
        // Qt's own JPEG reader decodes both columns, separately from the store's libjpeg codec.
        const QImage full = QImage::fromData(row.fujian, "JPEG");
        const QImage thumb = QImage::fromData(row.pic, "JPEG");
        QCOMPARE(full.size(), pictureSize);
        QCOMPARE(thumb.size(), thumbnailSize);
        // libjpeg scales its standard tables by quality, so the first table value shows which
        // quality each column was encoded with.
        QCOMPARE(firstQuantValue(row.fujian), 3); // quality 90
        QCOMPARE(firstQuantValue(row.pic), 20);   // quality 40

        // makePicture is run again on the raw bytes to see the decoder's choice. It must match
        // what LoadFileToDB used and what chooseScale gives for the fitted size.
        const auto made = AttachmentStore::makePicture(jpeg, pictureSize);
        QVERIFY(made.ok());
        QCOMPARE(made->sourceSize, sourceSize);
        QCOMPARE(made->decodeScale, result->decodeScale);
        // Reduced only while the result still covers the target.
        QVERIFY(made->decodeScale == 8 || (made->decodedSize.width() >= pictureSize.width() &&
                                           made->decodedSize.height() >= pictureSize.height()));
        QCOMPARE(made->decodeScale, JpegCodec::chooseScale(sourceSize, pictureSize));
    }

    void largePictureIsDecodedAtAReducedScale()
    {
        Database db;
        // With the 1000 x 800 box, 3000 x 2000 is fitted to 1000 x 667.
        const auto result = AttachmentStore::LoadFileToDB(db.connection, picture("large-3000x2000.jpg"),
                                                          QStringLiteral("1000"), QStringLiteral("800"), 1);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        // Stored at 1000 x 667: 3/8 gives 1125 x 750, which covers it; 2/8 (750 x 500) would not.
        QCOMPARE(result->decodeScale, 3);

        // Given the box rather than the fitted size, makePicture still decodes at 3/8, because the
        // scale is chosen for the fitted 1000 x 667.
        const auto made =
            AttachmentStore::makePicture(readFile(picture("large-3000x2000.jpg")), QSize(1000, 800));
        QCOMPARE(made->decodedSize, QSize(1125, 750));
    }

    void scaleIsTheSmallestThatCoversTheTarget_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("scale");
        // 6000 x 4000: 1/8 gives 750 x 500, short of 1000 x 800, while 2/8 gives 1500 x 1000,
        // which covers it.
        QTest::newRow("24 MP to default") << QSize(6000, 4000) << QSize(1000, 800) << 2;
        // 3000 x 2000: 3/8 gives 1125 x 750, short of 800 rows, so 4/8 (1500 x 1000) is chosen.
        QTest::newRow("6 MP to default") << QSize(3000, 2000) << QSize(1000, 800) << 4;
        // An eighth of 3000 x 2000 is exactly 375 x 250, which covers the target.
        QTest::newRow("exact eighth") << QSize(3000, 2000) << QSize(375, 250) << 1;
        // 376 columns is one more than an eighth gives, so 2/8 is needed.
        QTest::newRow("one over an eighth") << QSize(3000, 2000) << QSize(376, 250) << 2;
        // libjpeg rounds scaled sizes up: 3001 / 8 is 375.1, giving 376, and 2001 / 8 gives 251,
        // so an eighth still covers the target.
        QTest::newRow("eighth rounds up") << QSize(3001, 2001) << QSize(376, 251) << 1;
        QTest::newRow("same size") << QSize(400, 500) << QSize(400, 500) << 8;
        QTest::newRow("enlarged") << QSize(600, 900) << QSize(1000, 800) << 8;
        // The width could shrink to an eighth, but the height needs all 800 rows. One scale
        // applies to both sides, so the whole picture is decoded.
        QTest::newRow("only one side short") << QSize(8000, 800) << QSize(100, 800) << 8;
        // An empty target asks for no reduction.
        QTest::newRow("no target") << QSize(6000, 4000) << QSize() << 8;
    }

    void scaleIsTheSmallestThatCoversTheTarget()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QFETCH(int, scale);
        QCOMPARE(JpegCodec::chooseScale(source, target), scale);
    }

    // The decoder's own size at the chosen scale matches what libjpeg really produces.
    void decodedSizeFollowsTheScale()
    {
        const QByteArray large = readFile(picture("large-3000x2000.jpg"));
        // The result carries the scale numerator that was used and an image at libjpeg's real
        // output size: 2/8 of 3000 x 2000 is 750 x 500.
        const auto decoded = JpegCodec::decode(large, QSize(376, 250));
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        QCOMPARE(decoded->scaleNum, 2);
        QCOMPARE(decoded->image.size(), QSize(750, 500));
        const auto threeEighths = JpegCodec::decode(large, QSize(1100, 700));
        QVERIFY2(threeEighths.ok(), qPrintable(threeEighths.error()));
        QCOMPARE(threeEighths->scaleNum, 3);
        QCOMPARE(threeEighths->image.size(), QSize(1125, 750));
        // Without a target the decoder uses full size, 8/8.
        const auto whole = JpegCodec::decode(large);
        QVERIFY2(whole.ok(), qPrintable(whole.error()));
        QCOMPARE(whole->scaleNum, 8);
        QCOMPARE(whole->image.size(), QSize(3000, 2000));
    }

    // The whole picture is fitted inside the target: each quadrant lands in its quadrant.
    void pictureIsFittedNotCropped()
    {
        Database db;
        // A 600 x 900 portrait in four coloured quadrants, stored into 1000 x 800.
        const QString path = db.write(QStringLiteral("quadrants.jpg"), quadrantsJpeg(600, 900));
        const auto result = AttachmentStore::LoadFileToDB(db.connection, path, QStringLiteral("1000"),
                                                          QStringLiteral("800"), 1);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        const StoredRow row = storedRow(result->id);
        QCOMPARE(QImage::fromData(row.fujian, "JPEG").size(), QSize(533, 800));
        QCOMPARE(QImage::fromData(row.pic, "JPEG").size(), QSize(53, 80));
        for (const QImage &image :
             {QImage::fromData(row.fujian, "JPEG"), QImage::fromData(row.pic, "JPEG")}) {
            const int w = image.width(), h = image.height();
            // The sample squares have a side of 2 * m around each quadrant's centre. m is a
            // twentieth of the width and at least one, so 533 wide gives m = 26 and the 53-wide
            // thumbnail gives m = 2.
            const int m = qMax(1, w / 20);
            const QList<QPair<QRect, QColor>> quadrants{
                {QRect(w / 4 - m, h / 4 - m, 2 * m, 2 * m), Qt::red},
                {QRect(3 * w / 4 - m, h / 4 - m, 2 * m, 2 * m), Qt::green},
                {QRect(w / 4 - m, 3 * h / 4 - m, 2 * m, 2 * m), Qt::blue},
                {QRect(3 * w / 4 - m, 3 * h / 4 - m, 2 * m, 2 * m), Qt::white},
                // the picture reaches every corner: nothing was cropped or padded
                {QRect(0, 0, 2, 2), Qt::red},
                {QRect(w - 2, h - 2, 2, 2), Qt::white},
            };
            // Tolerance 30 allows for JPEG loss and blending at the colour edges. A cropped or
            // padded picture would show a wrong colour in the corner squares.
            for (const auto &[rect, colour] : quadrants) {
                const QColor mean = meanColour(image, rect);
                QVERIFY2(near(mean, colour, 30), qPrintable(text(mean) + QStringLiteral(" in ") +
                                                            QString::number(w) + QStringLiteral(" wide")));
            }
        }
    }

    // Reference colours of the CMYK fixture as ImageMagick converts it (Adobe inverted CMYK).
    void cmykColoursAreNotInverted_data()
    {
        // Blocks lie in light and dark areas, so a reversed ink reading would move each mean far
        // from its reference; the tolerance below is 6 per channel.
        QTest::addColumn<QRect>("block");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("top left, light") << QRect(0, 0, 40, 40) << QColor(208, 235, 246);
        QTest::newRow("centre") << QRect(300, 220, 40, 40) << QColor(130, 132, 126);
        QTest::newRow("bottom right, dark") << QRect(600, 440, 40, 40) << QColor(10, 16, 20);
        QTest::newRow("bottom left") << QRect(20, 400, 40, 40) << QColor(37, 32, 40);
        QTest::newRow("top right") << QRect(560, 40, 40, 40) << QColor(169, 220, 216);
    }

    void cmykColoursAreNotInverted()
    {
        QFETCH(QRect, block);
        QFETCH(QColor, colour);
        Database db;
        // The box equals the fixture's size, so the stored picture is not scaled and the blocks
        // line up pixel for pixel.
        const auto result = AttachmentStore::LoadFileToDB(db.connection, picture("cmyk-640x480.jpg"),
                                                          QStringLiteral("640"), QStringLiteral("480"), 1);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        const QImage stored = QImage::fromData(storedRow(result->id).fujian, "JPEG");
        QCOMPARE(stored.size(), QSize(640, 480));
        const QColor mean = meanColour(stored, block);
        QVERIFY2(near(mean, colour, 6), qPrintable(text(mean) + QStringLiteral(" expected ") + text(colour)));
    }

    // Four-channel files that no fixture covers, made with libjpeg: one orange all over.
    void fourChannelPicturesKeepTheirColour_data()
    {
        // The rows write the same ink in three ways, so each one must read back near (230, 120,
        // 30).
        QTest::addColumn<QByteArray>("jpeg");
        const QByteArray adobeOrange("\xe6\x78\x1e\xff", 4); // 255 - ink: orange, no black
        const QByteArray plainOrange("\x19\x87\xe1\x00", 4); // ink itself
        // Stored as YCCK with the Adobe marker; libjpeg converts the CMYK samples to YCCK as it
        // writes.
        QTest::newRow("YCCK, Adobe") << writeJpeg(64, 48, 4, JCS_CMYK, JCS_YCCK, true,
                                                  solidSamples(64, 48, adobeOrange));
        QTest::newRow("CMYK, Adobe") << writeJpeg(64, 48, 4, JCS_CMYK, JCS_CMYK, true,
                                                  solidSamples(64, 48, adobeOrange));
        // Without the marker the samples are the ink values themselves, the other convention a
        // reader has to handle.
        QTest::newRow("CMYK, no Adobe marker")
            << writeJpeg(64, 48, 4, JCS_CMYK, JCS_CMYK, false, solidSamples(64, 48, plainOrange));
    }

    void fourChannelPicturesKeepTheirColour()
    {
        QFETCH(QByteArray, jpeg);
        Database db;
        const QString path = db.write(QStringLiteral("ink.jpg"), jpeg);
        const auto result =
            AttachmentStore::LoadFileToDB(db.connection, path, QStringLiteral("64"), QStringLiteral("48"), 1);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        const QImage stored = QImage::fromData(storedRow(result->id).fujian, "JPEG");
        // The central 32 x 24 block stays away from the edges of the 64 x 48 picture.
        const QColor mean = meanColour(stored, QRect(16, 12, 32, 24));
        QVERIFY2(near(mean, QColor(230, 120, 30), 8), qPrintable(text(mean)));
    }

    void grayscaleIsStoredAsAPicture()
    {
        Database db;
        // A one-channel JPEG must come out as a normal picture; the box equals its size, and the
        // whole-image mean is checked.
        const auto result = AttachmentStore::LoadFileToDB(db.connection, picture("gray-640x480.jpg"),
                                                          QStringLiteral("640"), QStringLiteral("480"), 1);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        const QImage stored = QImage::fromData(storedRow(result->id).fujian, "JPEG");
        const QColor mean = meanColour(stored, stored.rect());
        QVERIFY2(near(mean, QColor(131, 131, 131), 3), qPrintable(text(mean))); // ImageMagick: 130.5
    }

    // ---- refused files ----

    void damagedPicturesAreRefused_data()
    {
        // reason is a part that must appear in the error text; the different texts tell empty,
        // non-JPEG and incomplete files apart.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated") << readFile(picture("truncated.jpg")) << "不完整";
        QTest::newRow("not a picture") << readFile(picture("not-a-picture.jpg")) << "不是JPEG图片";
        QTest::newRow("one byte") << QByteArray("\xff", 1) << "不是JPEG图片";
        QTest::newRow("png named jpg") << readFile(picture("cover.png")) << "不是JPEG图片";
        QTest::newRow("empty file") << QByteArray() << "空";
        // The start marker alone counts as a JPEG that is incomplete, unlike the single FF byte
        // above, which is not a JPEG.
        QTest::newRow("start marker only") << QByteArray("\xff\xd8", 2) << "不完整";
        // The first 700 bytes keep the headers but lose the image data.
        QTest::newRow("header without data") << readFile(picture("exact-400x500.jpg")).left(700) << "不完整";
        QTest::newRow("progressive cut short")
            << readFile(picture("progressive-800x600.jpg")).left(30000) << "不完整";
        // The data is cut short but still followed by an end marker, so an end marker alone must
        // not pass a file as complete.
        QTest::newRow("cut short, end marker added")
            << readFile(picture("cut-short-end-marker.jpg")) << "不完整";
    }

    void damagedPicturesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        Database db;
        const QString path = db.write(QStringLiteral("bad.jpg"), bytes);
        const auto result = AttachmentStore::LoadFileToDB(db.connection, path, QStringLiteral("1000"),
                                                          QStringLiteral("800"), 1);
        QVERIFY(!result.ok());
        QVERIFY2(result.error().contains(reason), qPrintable(result.error()));
        // Nothing of a refused file is left in the table.
        QCOMPARE(db.rows(), 0);
    }

    void missingFileIsRefused()
    {
        Database db;
        // One picture name and one other name reach both the JPEG path and the streaming path.
        for (const char *name : {"gone.jpg", "gone.pdf"}) {
            const auto result =
                AttachmentStore::LoadFileToDB(db.connection, db.folder.file(QLatin1String(name)),
                                              QStringLiteral("1000"), QStringLiteral("800"), 1);
            // Only the start of the message is fixed.
            QVERIFY2(result.error().startsWith(QStringLiteral("无法读取文件")), qPrintable(result.error()));
        }
        QCOMPARE(db.rows(), 0);
    }

    void noBookIsRefused()
    {
        Database db;
        // Book id 0 is refused first, even for a PNG that needs no sizes.
        const auto result = AttachmentStore::LoadFileToDB(db.connection, picture("cover.png"), {}, {}, 0);
        QCOMPARE(result.error(), QStringLiteral("还没有选择图书"));
        QCOMPARE(db.rows(), 0);
    }

    void badSizesAreRefused_data()
    {
        QTest::addColumn<QString>("widthText");
        QTest::addColumn<QString>("heightText");
        QTest::addColumn<QString>("message");
        // message is the exact text from pictureSize; LoadFileToDB must return the same text for a
        // JPEG.
        QTest::newRow("fraction") << "1000.5"
                                  << "800"
                                  << "宽度“1000.5”不是整数";
        QTest::newRow("empty width") << ""
                                     << "800"
                                     << "没有填写宽度";
        QTest::newRow("empty height") << "1000"
                                      << "  "
                                      << "没有填写高度";
        QTest::newRow("letters") << "1000"
                                 << "8O0"
                                 << "高度“8O0”不是整数";
        QTest::newRow("zero") << "0"
                              << "800"
                              << "宽度必须大于 0";
        QTest::newRow("negative") << "1000"
                                  << "-800"
                                  << "高度必须大于 0";
        // 65500 is the largest side allowed, so one more is refused.
        QTest::newRow("over the JPEG limit") << "65501"
                                             << "1"
                                             << "宽度不能超过 65500";
        // A number too big for any integer type gets the over-limit message, not the
        // not-an-integer one.
        QTest::newRow("does not fit any integer") << "99999999999999999999"
                                                  << "1"
                                                  << "宽度不能超过 65500";
        // 10001 x 10000 is 100,010,000 pixels, just over one hundred million.
        QTest::newRow("over 100 megapixels") << "10001"
                                             << "10000"
                                             << "图片尺寸 10001 x 10000 太大，不能超过 1 亿像素";
    }

    void badSizesAreRefused()
    {
        QFETCH(QString, widthText);
        QFETCH(QString, heightText);
        QFETCH(QString, message);
        // The size check on its own and LoadFileToDB for a JPEG must agree word for word.
        QCOMPARE(AttachmentStore::pictureSize(widthText, heightText).error(), message);

        Database db;
        const auto picturePath = AttachmentStore::LoadFileToDB(db.connection, picture("exact-400x500.jpg"),
                                                               widthText, heightText, 1);
        QCOMPARE(picturePath.error(), message);
        QCOMPARE(db.rows(), 0);
        // Other files do not use the size at all.
        const auto iconPath =
            AttachmentStore::LoadFileToDB(db.connection, picture("cover.png"), widthText, heightText, 1);
        QVERIFY2(iconPath.ok(), qPrintable(iconPath.error()));
        // The PNG is stored despite the bad sizes and is the only row.
        QCOMPARE(db.rows(), 1);
    }

    void largestAllowedSizeIsAccepted()
    {
        // 10000 x 10000 is exactly one hundred million pixels, the bound itself, and is accepted;
        // its thumbnail box is a tenth, 1000 x 1000.
        const auto check = AttachmentStore::pictureSize(QStringLiteral("10000"), QStringLiteral("10000"));
        QVERIFY2(check.ok(), qPrintable(check.error()));
        QCOMPARE(*check, QSize(10000, 10000));
        QCOMPARE(AttachmentStore::thumbnailSize(*check), QSize(1000, 1000));
    }

    // ---- icon path ----

    void otherFilesAreStoredWholeWithAnIcon_data()
    {
        // source gives the bytes, name is the file name they are written under, leixing is the
        // expected stored type and icons chooses the provider.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("leixing");
        QTest::addColumn<Icons>("icons");
        QTest::newRow("png, desktop icon") << picture("cover.png") << "cover.png"
                                           << "png" << Icons::Desktop;
        QTest::newRow("bmp, desktop icon") << picture("cover.bmp") << "cover.bmp"
                                           << "bmp" << Icons::Desktop;
        // JPG is not the picture type, which is only lower-case jpg, so this JPEG is stored whole
        // with an icon.
        QTest::newRow("upper-case JPG") << picture("exact-400x500.jpg") << "Photo.JPG"
                                        << "JPG" << Icons::Known;
        // The last three characters of image.jpeg are peg, so it also takes the icon path.
        QTest::newRow("jpeg ending") << picture("portrait-600x900.jpg") << "image.jpeg"
                                     << "peg" << Icons::Known;
        // A 16-pixel icon is enlarged to the stored 32 x 32.
        QTest::newRow("small icon enlarged") << picture("cover.png") << "scan.pdf"
                                             << "pdf" << Icons::Small;
        QTest::newRow("no icon: built-in") << picture("cover.bmp") << "notes.txt"
                                           << "txt" << Icons::None;
        QTest::newRow("short name") << picture("cover.png") << "ab"
                                    << "ab" << Icons::None;
        // README gives DME: the type is the last three characters whether or not there is a dot.
        QTest::newRow("no extension") << picture("cover.png") << "README"
                                      << "DME" << Icons::None;
    }

    void otherFilesAreStoredWholeWithAnIcon()
    {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QFETCH(QString, leixing);
        QFETCH(Icons, icons);
        Database db;
        const QByteArray bytes = readFile(source);
        QVERIFY(!bytes.isEmpty());
        const QString path = db.write(name, bytes);
        // Sizes that the picture path would refuse: they do not matter here.
        const auto result = AttachmentStore::LoadFileToDB(db.connection, path, QStringLiteral("x"), QString(),
                                                          3, iconProvider(icons));
        QVERIFY2(result.ok(), qPrintable(result.error()));
        // decodeScale 0 shows that no JPEG decoding took place.
        QCOMPARE(result->decodeScale, 0);

        const StoredRow row = storedRow(result->id);
        QCOMPARE(row.book, 3);
        QCOMPARE(row.filename, name);
        QCOMPARE(row.leixing, leixing);
        // The content is stored byte for byte as the file was.
        QCOMPARE(row.fujian, bytes);
        QVERIFY(row.pic.startsWith(QByteArray("\0\0\1\0\1\0", 6))); // an icon file with one image
        const QImage icon = QImage::fromData(row.pic, "ICO");
        // Each case here stores a 32 x 32 icon, whatever size the provider gave.
        QCOMPARE(icon.size(), QSize(32, 32));
        // A known 32-pixel icon is copied pixel for pixel: the transparent corner, the body colour
        // and the green last pixel all survive.
        if (icons == Icons::Known) {
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
            QCOMPARE(icon.pixelColor(16, 16), QColor(200, 40, 60));
            QCOMPARE(icon.pixelColor(31, 31), QColor(10, 220, 30));
        }
        // The 16-pixel icon's 4 x 4 clear corner grows to 8 x 8 at double size, so (0,0) is clear
        // and (20,20) has the body colour.
        if (icons == Icons::Small) {
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
            QCOMPARE(icon.pixelColor(20, 20), QColor(200, 40, 60));
        }
        if (icons == Icons::None) // the built-in sheet: white inside, clear around it
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
        if (icons == Icons::None)
            QCOMPARE(icon.pixelColor(16, 20).alpha(), 255);
    }

    void iconFileRoundTrips()
    {
        const QImage source = knownIcon(32);
        // IconFile::write turns one image into an icon file that holds that single image.
        const QByteArray ico = IconFile::write(source);
        // A 6-byte header, one 16-byte directory entry, a 40-byte bitmap header, 32 x 32 pixels of
        // 4 bytes and a one-bit mask of 32 rows of 4 bytes: 4286 bytes.
        QCOMPARE(ico.size(), 6 + 16 + 40 + 32 * 32 * 4 + 32 * 4);
        // Converted to ARGB32 so the pixel values, alpha included, compare with the source's
        // format.
        const QImage back = QImage::fromData(ico, "ICO").convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(back.size(), QSize(32, 32));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (back.pixel(x, y) != source.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
        // A null image gives no bytes.
        QVERIFY(IconFile::write(QImage()).isEmpty());
    }

    // ---- several files, read back, delete ----

    void severalFilesAreStoredInOrderAndFailuresNamed()
    {
        Database db;
        // Five paths: two bad JPEGs between good files, and the same picture twice.
        const QStringList paths{picture("exact-400x500.jpg"), picture("not-a-picture.jpg"),
                                picture("cover.png"), picture("truncated.jpg"), picture("exact-400x500.jpg")};
        QList<int> seen;
        // The callback gets the index, the total and the path before each file and returns true to
        // go on. A wrong count or path would cancel the batch, which seen and cancelled would
        // show.
        const auto batch =
            AttachmentStore::LoadFilesToDB(db.connection, paths, QStringLiteral("400"), QStringLiteral("500"),
                                           5, {}, [&](int index, int count, const QString &path) {
                                               seen.append(index);
                                               return count == paths.size() && path == paths.at(index);
                                           });
        QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 4}));
        QVERIFY(!batch.cancelled);
        QVERIFY(!batch.allStored());
        QCOMPARE(batch.files.size(), 5);
        // failures() lists only the refused files, in the order they were met.
        QCOMPARE(batch.failures().size(), 2);
        // One line for each failure: the file name, a full-width colon, then the reason.
        const QStringList report = batch.failureReport().split(u'\n');
        QCOMPARE(report.size(), 2);
        QVERIFY(report.at(0).startsWith(QStringLiteral("not-a-picture.jpg：不是JPEG图片")));
        QVERIFY(report.at(1).startsWith(QStringLiteral("truncated.jpg：")));

        // listAttachments returns one book's rows in ascending Id, which follows the order they
        // were stored in.
        const auto entries = AttachmentStore::listAttachments(db.connection, 5);
        QCOMPARE(entries.size(), 3);
        QStringList names;
        for (const auto &entry : entries)
            names << entry.filename;
        QCOMPARE(names, (QStringList{"exact-400x500.jpg", "cover.png", "exact-400x500.jpg"}));
        QVERIFY(entries.at(0).id < entries.at(1).id && entries.at(1).id < entries.at(2).id);
        QCOMPARE(entries.at(0).id, batch.files.at(0).stored->id);
        QCOMPARE(entries.at(2).id, batch.files.at(4).stored->id); // the same file twice gives two rows
        // Another book has no rows.
        QVERIFY(AttachmentStore::listAttachments(db.connection, 6).isEmpty());
    }

    void cancellingKeepsTheFilesStoredBefore()
    {
        Database db;
        const QStringList paths{picture("cover.png"), picture("cover.bmp"), picture("exact-400x500.jpg")};
        // Returning false at index 2 cancels before the third file is stored.
        const auto batch = AttachmentStore::LoadFilesToDB(
            db.connection, paths, QStringLiteral("1000"), QStringLiteral("800"), 1, {},
            [](int index, int, const QString &) { return index < 2; });
        QVERIFY(batch.cancelled);
        QVERIFY(!batch.allStored());
        // Only the two files reached are listed, and a cancelled batch counts no failure.
        QCOMPARE(batch.files.size(), 2);
        QVERIFY(batch.failures().isEmpty());
        QCOMPARE(db.rows(), 2);

        // With no callback the batch runs to its end, adding three rows to the two kept.
        const auto all = AttachmentStore::LoadFilesToDB(db.connection, paths, QStringLiteral("1000"),
                                                        QStringLiteral("800"), 1);
        QVERIFY(all.allStored());
        QVERIFY(all.failureReport().isEmpty());
        QCOMPARE(db.rows(), 5);
    }

    void attachmentsReadBackForTheStripAndViewer()
    {
        Database db;
        const auto photo = AttachmentStore::LoadFileToDB(db.connection, picture("exact-400x500.jpg"),
                                                         QStringLiteral("400"), QStringLiteral("500"), 2);
        // Empty sizes do not matter for a PNG, which takes the icon path.
        const auto cover = AttachmentStore::LoadFileToDB(db.connection, picture("cover.png"), {}, {}, 2);
        QVERIFY(photo.ok() && cover.ok());

        const auto entries = AttachmentStore::listAttachments(db.connection, 2);
        QCOMPARE(entries.size(), 2);
        // isPicture follows the stored type: jpg for the photo, png for the cover.
        QVERIFY(entries.at(0).isPicture());
        QVERIFY(!entries.at(1).isPicture());
        // previewImage decodes the pic column: the 40 x 50 thumbnail for the 400 x 500 box, or the
        // 32 x 32 icon.
        const Result<QImage> thumbnail = AttachmentStore::previewImage(entries.at(0));
        const Result<QImage> icon = AttachmentStore::previewImage(entries.at(1));
        QVERIFY2(thumbnail.ok() && icon.ok(), qPrintable(thumbnail.error() + icon.error()));
        QCOMPARE(thumbnail->size(), QSize(40, 50));
        QCOMPARE(icon->size(), QSize(32, 32));

        // readAttachment returns the whole content of a row, or no value when the Id has no row.
        const auto content = AttachmentStore::readAttachment(db.connection, photo->id);
        QVERIFY(content.has_value());
        QCOMPARE(content->filename, QStringLiteral("exact-400x500.jpg"));
        QVERIFY(content->isPicture());
        // pictureImage decodes the stored picture bytes at their full size.
        const Result<QImage> full = AttachmentStore::pictureImage(content->fujian);
        QVERIFY2(full.ok(), qPrintable(full.error()));
        QCOMPARE(full->size(), QSize(400, 500));
        const auto file = AttachmentStore::readAttachment(db.connection, cover->id);
        QVERIFY(file.has_value());
        QCOMPARE(file->fujian, readFile(picture("cover.png")));
        QCOMPARE(file->leixing, QStringLiteral("png"));

        // A stored type with blanks around it still reads as a picture; a broken preview says so.
        db.connection.ExecSQL(
            QStringLiteral("update htfujian set leixing = ' jpg ', pic = x'00' where Id = ?"), {cover->id});
        const auto changed = AttachmentStore::listAttachments(db.connection, 2);
        // isPicture trims the blanks from the stored type.
        QVERIFY(changed.at(1).isPicture());
        const Result<QImage> broken = AttachmentStore::previewImage(changed.at(1));
        QVERIFY(!broken.ok());
        QVERIFY(!broken.error().isEmpty());
    }

    void deletingLeavesTheOthers()
    {
        Database db;
        QList<qint64> ids;
        // The 400 x 500 sizes matter only to the JPEG; all three files go to book 4.
        for (const char *name : {"cover.png", "cover.bmp", "exact-400x500.jpg"}) {
            const auto stored = AttachmentStore::LoadFileToDB(
                db.connection, picture(name), QStringLiteral("400"), QStringLiteral("500"), 4);
            QVERIFY2(stored.ok(), qPrintable(stored.error()));
            ids << stored->id;
        }
        QVERIFY(!ids.contains(0));
        // deleteAttachment reports whether a row went away: true the first time, false once it is
        // gone.
        QVERIFY(AttachmentStore::deleteAttachment(db.connection, ids.at(1)));
        QVERIFY(!AttachmentStore::deleteAttachment(db.connection, ids.at(1)));
        QVERIFY(!AttachmentStore::readAttachment(db.connection, ids.at(1)).has_value());
        const auto left = AttachmentStore::listAttachments(db.connection, 4);
        QCOMPARE(left.size(), 2);
        QCOMPARE(left.at(0).id, ids.at(0)); // nothing renumbered
        QCOMPARE(left.at(1).id, ids.at(2));
    }

    // ---- streaming other files in chunks ----

    void cleanup() { BlobStream::setChunkBytes(BlobStream::DefaultChunkBytes); }

    void filesSpanningChunksAreStoredAndOpenedWhole_data()
    {
        QTest::addColumn<qint64>("size");
        const qint64 chunk = 4096;
        // Sizes around a 4096-byte chunk: none, one byte, one short of a chunk, exactly one,
        // exactly three and one over three.
        for (const qint64 size : {qint64(0), qint64(1), chunk - 1, chunk, 3 * chunk, 3 * chunk + 1})
            QTest::addRow("%lld bytes", size) << size;
    }
    void filesSpanningChunksAreStoredAndOpenedWhole()
    {
        QFETCH(qint64, size);
        // A small chunk size turns a few kilobytes into several chunks; cleanup puts back the
        // default after the test.
        BlobStream::setChunkBytes(4096);
        Database db;
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + i / 4096) & 0xff); // each chunk differs, NULs included
        const QString path = db.write(QStringLiteral("scan.pdf"), bytes);
        QList<qint64> seen;
        // The progress callback gets the number of bytes stored so far after each chunk and
        // returns true to go on.
        const auto result =
            AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 3, {}, [&](qint64 done) {
                seen.append(done);
                return true;
            });
        QVERIFY2(result.ok(), qPrintable(result.error()));
        // One call per chunk, rounded up: 0 bytes gives none, 4095 and 4096 give one, 12288 gives
        // three and 12289 four.
        QCOMPARE(seen.size(), (size + 4095) / 4096);
        if (size > 0)
            QCOMPARE(seen.last(), size);
        const StoredRow row = storedRow(result->id);
        QCOMPARE(row.fujian.size(), size);
        QCOMPARE(row.fujian, bytes);
        QCOMPARE(row.leixing, QStringLiteral("pdf"));

        QFile out(db.folder.file(QStringLiteral("out.pdf")));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // exportAttachment streams the content into an open device and returns the number of bytes
        // written.
        const Result<qint64> written = AttachmentStore::exportAttachment(db.connection, result->id, out);
        out.close();
        QVERIFY2(written.ok(), qPrintable(written.error()));
        QCOMPARE(*written, size);
        QCOMPARE(readFile(out.fileName()), bytes);
    }

    // A file that grows or shrinks while it is read is not stored, nor any part of it.
    void aFileThatChangesWhileReadStoresNothing_data()
    {
        // Each new size differs from the 20480 bytes the file had when reading began: much larger,
        // smaller, and one byte larger.
        QTest::addColumn<qint64>("newSize");
        QTest::newRow("grows") << qint64(40'000);
        QTest::newRow("shrinks") << qint64(5'000);
        QTest::newRow("grows within the last chunk") << qint64(20'481);
    }
    void aFileThatChangesWhileReadStoresNothing()
    {
        QFETCH(qint64, newSize);
        BlobStream::setChunkBytes(4096);
        Database db;
        // 20480 bytes is exactly five 4096-byte chunks.
        const QString path = db.write(QStringLiteral("growing.log"), QByteArray(20'480, 'a'));
        bool changed = false;
        const auto result = AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 3, {}, [&](qint64) {
            // The file is resized once, in the first progress call, after the first chunk has been
            // stored.
            if (!changed) {
                QFile file(path);
                changed = file.resize(newSize);
            }
            return true;
        });
        QVERIFY(changed);
        QVERIFY(!result.ok());
        QVERIFY2(result.error().contains(QStringLiteral("读取过程中被修改")), qPrintable(result.error()));
        // A changed file is a failure, not a cancellation.
        QVERIFY(!result.cancelled());
        QCOMPARE(db.rows(), 0);
        // No transaction is left open, and with no rows the partial row did not survive.
        QVERIFY(!db.connection.InTransaction());
    }

    // Cancelling in the middle of a file undoes its row; the connection goes on as before.
    void cancellingInTheMiddleOfAFileStoresNothing()
    {
        BlobStream::setChunkBytes(4096);
        Database db;
        const QString path = db.write(QStringLiteral("big.zip"), QByteArray(50'000, 'z'));
        // Progress of 4096 is allowed and 8192 refused, so storing stops after two of the thirteen
        // chunks of 50000 bytes.
        const auto cancelled = AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 3, {},
                                                             [](qint64 done) { return done < 8192; });
        QVERIFY(!cancelled.ok());
        QVERIFY(cancelled.cancelled());
        // The error is BlobStream's fixed cancellation text, which callers can compare against.
        QCOMPARE(cancelled.error(), BlobStream::cancelledText());
        QCOMPARE(db.rows(), 0);
        QVERIFY(!db.connection.InTransaction());
        // The same connection then stores the file in full, showing the cancelled attempt left it
        // usable.
        const auto again = AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 3);
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(storedRow(again->id).fujian, QByteArray(50'000, 'z'));
    }

    // Rows written whole by earlier versions open in chunks unchanged; a null content is empty.
    void rowsStoredWholeOpenUnchanged()
    {
        // 1000-byte chunks turn 2500 bytes into three reads: 1000, 1000 and 500.
        BlobStream::setChunkBytes(1000);
        Database db;
        QByteArray bytes;
        for (int i = 0; i < 2500; ++i)
            bytes.append(char(i % 251));
        // The content is bound as one value in plain SQL, as a row written whole is.
        db.connection.ExecSQL(QStringLiteral("insert into htfujian(Id, htxxID, filename, leixing, pic, "
                                             "fujian) values(7, 1, 'old.bin', 'bin', x'00', ?)"),
                              {bytes});
        db.connection.ExecSQL(QStringLiteral("insert into htfujian(Id, htxxID, filename, leixing, pic, "
                                             "fujian) values(8, 1, 'none.bin', 'bin', x'00', null)"));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // Id 7 exports byte for byte, id 8 with null content exports zero bytes and succeeds, and
        // id 9 has no row and fails.
        const Result<qint64> old = AttachmentStore::exportAttachment(db.connection, 7, out);
        QVERIFY2(old.ok(), qPrintable(old.error()));
        QCOMPARE(out.data(), bytes);
        QBuffer empty;
        empty.open(QIODevice::WriteOnly);
        const Result<qint64> none = AttachmentStore::exportAttachment(db.connection, 8, empty);
        QVERIFY2(none.ok(), qPrintable(none.error()));
        QCOMPARE(*none, 0);
        QBuffer missing;
        missing.open(QIODevice::WriteOnly);
        QVERIFY(!AttachmentStore::exportAttachment(db.connection, 9, missing).ok());
    }

    // Statements of the shared connection that touch the row meanwhile (SQLite then gives up the
    // transfer's handle) do not cut a file being stored or opened: it goes on where it was.
    void aTransferGoesOnWhenItsRowIsTouched()
    {
        BlobStream::setChunkBytes(4096);
        Database db;
        QByteArray bytes(20'000, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        const QString path = db.write(QStringLiteral("book.txt"), bytes);
        qint64 id = 0;
        // Runs after each chunk and rewrites leixing on the row being moved. While storing, id is
        // still 0, so lastInsertRowId finds the row just inserted.
        const auto touch = [&](qint64) {
            db.connection.ExecSQL(QStringLiteral("update htfujian set leixing = leixing where Id = ?"),
                                  {id > 0 ? id : db.connection.lastInsertRowId()});
            return true;
        };
        const auto stored = AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 3, {}, touch);
        QVERIFY2(stored.ok(), qPrintable(stored.error()));
        id = stored->id;
        QCOMPARE(storedRow(id).fujian, bytes);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // The same callback disturbs the export, which must still write every byte.
        const Result<qint64> written = AttachmentStore::exportAttachment(db.connection, id, out, touch);
        QVERIFY2(written.ok(), qPrintable(written.error()));
        QCOMPARE(out.data(), bytes);
    }

    // A full disk: the write that fails is named, in the user's words.
    void aFullDiskWhileOpeningIsReported()
    {
        // Every write to /dev/full fails for lack of space, so the disk-full report can be checked
        // without filling a disk.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("this system has no /dev/full");
        BlobStream::setChunkBytes(4096);
        Database db;
        const QString path = db.write(QStringLiteral("big.iso"), QByteArray(20'000, 'i'));
        const auto stored = AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 3);
        QVERIFY(stored.ok());
        QFile full(QStringLiteral("/dev/full"));
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // Exporting the 20000 bytes must fail and name the failed write in the disk-full wording.
        const Result<qint64> written = AttachmentStore::exportAttachment(db.connection, stored->id, full);
        QVERIFY(!written.ok());
        QVERIFY2(written.error().contains(QStringLiteral("磁盘可能已满")), qPrintable(written.error()));
    }

    // ---- names ----

    void typeIsTheLastThreeCharacters_data()
    {
        // path is given to fileNameOf, name to typeOf, and leixing to isPictureType.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("leixing");
        QTest::addColumn<bool>("picture");
        QTest::newRow("jpg") << "/books/cover.jpg"
                             << "cover.jpg"
                             << "jpg" << true;
        // Only lower-case jpg counts as a picture; JPG, Jpg and the jpeg ending do not.
        QTest::newRow("JPG") << "/books/Photo.JPG"
                             << "Photo.JPG"
                             << "JPG" << false;
        QTest::newRow("jpeg") << "/books/image.jpeg"
                              << "image.jpeg"
                              << "peg" << false;
        QTest::newRow("Jpg") << "/a/b.Jpg"
                             << "b.Jpg"
                             << "Jpg" << false;
        // A name shorter than three characters is its own type.
        QTest::newRow("shorter than three") << "/a/x"
                                            << "x"
                                            << "x" << false;
        // A bare name of jpg is both the file name and a picture type.
        QTest::newRow("name is jpg") << "jpg"
                                     << "jpg"
                                     << "jpg" << true;
    }

    void typeIsTheLastThreeCharacters()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, leixing);
        QFETCH(bool, picture);
        QCOMPARE(AttachmentStore::fileNameOf(path), name);
        QCOMPARE(AttachmentStore::typeOf(name), leixing);
        QCOMPARE(AttachmentStore::isPictureType(leixing), picture);
    }

    void scratchNamesStayInTheFolder_data()
    {
        // stored is a file name as kept in a row; the second column is what scratchFileName must
        // give for writing it into a folder.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "cover.pdf"
                               << "cover.pdf";
        QTest::newRow("Chinese") << "目录 第1卷.docx"
                                 << "目录 第1卷.docx";
        // Folder parts are dropped for backslash and slash alike, leaving the last component.
        QTest::newRow("windows folders") << "..\\..\\Windows\\evil.exe"
                                         << "evil.exe";
        QTest::newRow("unix folders") << "../../etc/passwd"
                                      << "passwd";
        // Names of only dots, names that end in a separator and empty names give the fixed default
        // name.
        QTest::newRow("dot dot") << ".."
                                 << "附件";
        QTest::newRow("dot") << "."
                             << "附件";
        QTest::newRow("ends in a separator") << "folder/"
                                             << "附件";
        QTest::newRow("empty") << ""
                               << "附件";
        // The drive colon, the characters Windows forbids in names and control characters each
        // become an underscore.
        QTest::newRow("drive") << "C:evil.txt"
                               << "C_evil.txt";
        QTest::newRow("forbidden characters") << "a<b>c|d?e*f\"g.txt"
                                              << "a_b_c_d_e_f_g.txt";
        QTest::newRow("control character") << QStringLiteral("a\nb.txt") << "a_b.txt";
        // Trailing dots and blanks are removed, as Windows itself strips them from names.
        QTest::newRow("trailing dots and blanks") << "name. . "
                                                  << "name";
        // Device names get an underscore in front, in any case and with or without an extension; a
        // longer name that merely starts with one keeps its form.
        QTest::newRow("device") << "CON.txt"
                                << "_CON.txt";
        QTest::newRow("device lower case") << "lpt1"
                                           << "_lpt1";
        QTest::newRow("not a device") << "console.txt"
                                      << "console.txt";
        // 300 x's plus .pdf are cut to 116 x's with the extension kept: 120 characters in all.
        QTest::newRow("long") << QString(300, u'x') + ".pdf" << QString(116, u'x') + ".pdf";
    }

    void scratchNamesStayInTheFolder()
    {
        QFETCH(QString, stored);
        QFETCH(QString, safe);
        QCOMPARE(AttachmentStore::scratchFileName(stored), safe);
    }

    // ---- codec edges ----

    // A progressive JPEG split into an absurd number of scans is refused before it is decoded; an
    // honest progressive one decodes.
    void picturesWithTooManyScansAreRefused()
    {
        // libjpeg's simple progression for three colour channels writes ten scans, and a file like
        // that decodes.
        const QByteArray honest = progressiveJpeg(64, 48);
        QCOMPARE(JpegCodec::countScans(honest), 10);
        QVERIFY(JpegCodec::decode(honest).ok());

        // The last scan repeated up to one past the limit.
        const qsizetype lastScan = honest.lastIndexOf("\xff\xda");
        const qsizetype end = honest.lastIndexOf("\xff\xd9");
        QVERIFY(lastScan > 0 && end > lastScan);
        // For i from 10 to MaxScans a copy of the last scan goes in before the end marker:
        // MaxScans - 9 copies, so MaxScans + 1 scans in all.
        QByteArray hostile = honest.left(end);
        for (int i = 10; i <= JpegCodec::MaxScans; ++i)
            hostile += honest.mid(lastScan, end - lastScan);
        hostile += "\xff\xd9";
        QCOMPARE(JpegCodec::countScans(hostile, 100'000), JpegCodec::MaxScans + 1);
        // decode refuses the file with a message about the scan count.
        const auto decoded = JpegCodec::decode(hostile);
        QVERIFY(!decoded.ok());
        QVERIFY2(decoded.error().contains(QStringLiteral("扫描次数")), qPrintable(decoded.error()));

        Database db;
        const auto result =
            AttachmentStore::LoadFileToDB(db.connection, db.write(QStringLiteral("scans.jpg"), hostile),
                                          QStringLiteral("64"), QStringLiteral("48"), 1);
        // LoadFileToDB passes the codec's message through unchanged and stores nothing.
        QCOMPARE(result.error(), decoded.error());
        QCOMPARE(db.rows(), 0);
    }

    void encoderRefusesWhatItCannotWrite()
    {
        // A null image and a width of 65501, one past libjpeg's largest side of 65500, are both
        // refused.
        QVERIFY(!JpegCodec::encode(QImage(), 90).ok());
        QVERIFY(!JpegCodec::encode(QImage(65501, 1, QImage::Format_RGB32), 90).ok());
        // An 8 x 8 ARGB icon, transparency included, encodes and decodes back to 8 x 8.
        const auto small = JpegCodec::encode(knownIcon(8), 90);
        QVERIFY2(small.ok(), qPrintable(small.error()));
        const auto back = JpegCodec::decode(*small);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        QCOMPARE(back->image.size(), QSize(8, 8));
    }
};

// QTEST_MAIN supplies main, creating the application object and running each private slot as a
// test. The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAttachmentStore)
#include "tst_attachmentstore.moc"
