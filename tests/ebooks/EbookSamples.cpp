/*
 * Builds small ebook files in memory for tests. PDF comes from QPdfWriter with two metadata
 * entries rewritten in place, and EPUB is zipped through QuaZip with the mimetype and container
 * entries placed before the caller's parts. OPF and XHTML are produced as UTF-8 text, PNG as a
 * single-colour image, and MOBI and FB2 are assembled by hand. write saves any of these byte
 * arrays to a file and reports whether every byte was written.
 */
#include "EbookSamples.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace samples {
namespace {

// Writes the FE FF byte-order mark, then each UTF-16 unit as two big-endian bytes, so "A" becomes
// FE FF 00 41.
QByteArray utf16Literal(const QString &text)
{
    QByteArray bytes("\xfe\xff", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return bytes;
}

// Replaces the entry `key` written by the PDF writer with `newKey` holding `value`, padded with
// blanks to the old value's length, so the file's cross-reference offsets still hold.
void renameEntry(QByteArray &pdf, const QByteArray &key, const QByteArray &newKey, const QString &value)
{
    const qsizetype at = pdf.indexOf(key + " (");
    Q_ASSERT(at >= 0 && newKey.size() <= key.size());
    const qsizetype open = at + key.size() + 1;
    const qsizetype close = pdf.indexOf(")\n", open);
    // With a 40-unit creator, the bytes between "(" and ")" number 2 + 80 = 82, which gives 40
    // units.
    const qsizetype units = (close - open - 1 - 2) / 2; // "(" then FE FF then two bytes a unit
    Q_ASSERT(value.size() <= units);
    const QByteArray literal = utf16Literal(value.leftJustified(units, u' '));
    // Only the first match of key is touched. The replacement has exactly the length of the span
    // it replaces (key length + 2 + 2 * units), so "/Author" is padded to the 8 bytes of
    // "/Creator" and every later offset stays valid.
    pdf.replace(at, close - at, newKey.leftJustified(key.size(), ' ') + " (" + literal);
}

} // namespace

QByteArray pdf(const QStringList &pages, QColor coverColour, const QString &author, const QString &subject)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // Forty placeholder characters leave room for an author of up to 40 UTF-16 units.
        writer.setCreator(QString(40, u'x'));
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 12));
        for (qsizetype i = 0; i < pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            if (i == 0)
                painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 3), coverColour);
            painter.drawText(QRect(0, writer.height() / 2, writer.width(), writer.height() / 2),
                             Qt::TextWordWrap, pages.at(i));
        }
    }
    QByteArray bytes = buffer.data();
    renameEntry(bytes, "/Creator", "/Author", author);
    // The subject is written over the writer's own producer entry, so it must fit within that
    // entry's length, which the Q_ASSERT in renameEntry checks.
    if (!subject.isEmpty())
        renameEntry(bytes, "/Producer", "/Subject", subject);
    return bytes;
}

QByteArray epub(const QList<EpubPart> &parts)
{
    QBuffer buffer;
    {
        QuaZip zip(&buffer);
        zip.open(QuaZip::mdCreate);
        // Placed before the caller's parts so that mimetype is the first zip entry, as EPUB
        // readers expect.
        QList<EpubPart> all{{QStringLiteral("mimetype"), "application/epub+zip"},
                            {QStringLiteral("META-INF/container.xml"),
                             "<?xml version=\"1.0\"?><container version=\"1.0\" "
                             "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                             "<rootfile full-path=\"OEBPS/content.opf\" "
                             "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"}};
        all += parts;
        for (const EpubPart &part : all) {
            QuaZipFile file(&zip);
            file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.name));
            file.write(part.bytes);
            file.close();
        }
        zip.close();
    }
    return buffer.data();
}

// Spine ids become itemref elements in the given order. metadata and manifest are inserted
// unescaped, so they must already be valid XML.
QByteArray opf(const QString &metadata, const QString &manifest, const QStringList &spine)
{
    QString itemrefs;
    for (const QString &id : spine)
        itemrefs += QStringLiteral("<itemref idref=\"%1\"/>").arg(id);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                          "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">%1</metadata>"
                          "<manifest>%2</manifest><spine>%3</spine></package>")
        .arg(metadata, manifest, itemrefs)
        .toUtf8();
}

// Only the body paragraph carries the caller's text, HTML-escaped. The head has a fixed title and
// an empty style rule.
QByteArray xhtml(const QString &bodyText)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
               "<head><title>标题不算正文</title><style>p{}</style></head><body><p>%1</p></body></html>")
        .arg(bodyText.toHtmlEscaped())
        .toUtf8();
}

QByteArray png(QColor colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

namespace {

// Writes 4 big-endian bytes at offset at, which must already exist in bytes.
void put32(QByteArray &bytes, qsizetype at, quint32 value) { qToBigEndian(value, bytes.data() + at); }
QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    put32(bytes, 0, value);
    return bytes;
}
QByteArray be16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}
// Appends zeros up to the next multiple of 4: a size of 10 gets 2 bytes and a size of 12 gets
// none.
void padTo4(QByteArray &bytes) { bytes.append((4 - bytes.size() % 4) % 4, '\0'); }

} // namespace

QByteArray mobi(const QString &html, const QString &title, const QString &author, const QString &publisher,
                const QString &summary, const QByteArray &cover)
{
    const QByteArray text = html.toUtf8();
    QByteArray exthRecords;
    quint32 count = 0;
    // Each EXTH record is its type, its length including the 8 bytes of type and length, and then
    // its data.
    for (const auto &[type, data] : QList<QPair<quint32, QByteArray>>{
             {100, author.toUtf8()}, {101, publisher.toUtf8()}, {103, summary.toUtf8()}, {201, be32(0)}}) {
        exthRecords += be32(type) + be32(quint32(8 + data.size())) + data;
        ++count;
    }
    // The EXTH length counts its own 12-byte header and the records, but not the padding added
    // after it.
    QByteArray exth = "EXTH" + be32(quint32(12 + exthRecords.size())) + be32(count) + exthRecords;
    padTo4(exth);
    const QByteArray fullName = title.toUtf8();
    QByteArray header(232, '\0');
    header.replace(0, 4, "MOBI");
    put32(header, 4, 232);    // header length
    put32(header, 8, 2);      // a book
    put32(header, 12, 65001); // UTF-8
    put32(header, 16, 1234);
    put32(header, 20, 6); // version
    for (int at = 24; at < 64; at += 4)
        put32(header, at, 0xffffffff); // no dictionary indexes
    put32(header, 64, 2);              // first record that is not text
    // The full name's offset within record 0 is the 16-byte leading header plus the 232-byte
    // header plus the padded EXTH, so the name follows EXTH directly.
    put32(header, 68, quint32(16 + header.size() + exth.size()));
    put32(header, 72, quint32(fullName.size()));
    put32(header, 88, 6);
    put32(header, 92, 2); // first picture
    put32(header, 96, 0xffffffff);
    put32(header, 104, 0xffffffff);
    put32(header, 112, 0x40); // has EXTH
    for (int at : {148, 152, 184, 192, 208, 216, 228})
        put32(header, at, 0xffffffff);
    header.replace(176, 4, be16(1) + be16(1));
    put32(header, 180, 1);
    // The 16-byte leading header carries the UTF-8 text length in bytes. The title ends with two
    // zero bytes and the record is padded to 4 bytes.
    QByteArray record0 = be16(1) + be16(0) + be32(quint32(text.size())) + be16(1) + be16(4096) + be16(0) +
                         be16(0) + header + exth + fullName + QByteArray(2, '\0');
    padTo4(record0);

    const QList<QByteArray> records{record0, text, cover};
    QByteArray palm(78, '\0');
    palm.replace(0, 4, "book");
    palm.replace(60, 8, "BOOKMOBI");
    // For the three records here this stores 5.
    put32(palm, 72, quint32(2 * records.size() - 1));
    palm.replace(76, 2, be16(quint16(records.size())));
    // The first record starts after the 78-byte header, 8 bytes per list entry and 2 gap bytes: 78
    // + 24 + 2 = 104.
    quint32 offset = quint32(78 + 8 * records.size() + 2);
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Record ids go 0, 2, 4, and each offset grows by the size of the record before it.
        palm += be32(offset) + be32(quint32(2 * i)); // attributes 0, then the 24-bit id
        offset += quint32(records[i].size());
    }
    palm += QByteArray(2, '\0');
    for (const QByteArray &record : records)
        palm += record;
    return palm;
}

QByteArray fb2(const QString &author, const QString &publisher, const QString &annotation,
               const QString &bodyText, const QByteArray &coverPicture, const QString &title)
{
    // Both the coverpage reference and the base64 binary are left out when coverPicture is empty.
    const QString cover = coverPicture.isEmpty()
                              ? QString()
                              : QStringLiteral("<coverpage><image l:href=\"#cover.png\"/></coverpage>");
    const QString binary =
        coverPicture.isEmpty()
            ? QString()
            : QStringLiteral("<binary id=\"cover.png\" content-type=\"image/png\">%1</binary>")
                  .arg(QString::fromLatin1(coverPicture.toBase64()));
    // The placeholders take the arguments in order, %1 for author up to %7 for title. Only title
    // is escaped, so the other texts must already be valid XML.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
               "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><genre>prose</genre>"
               "<author><last-name>%1</last-name></author><book-title>%7</book-title>"
               "<annotation><p>%3</p></annotation>%5</title-info>"
               "<publish-info><publisher>%2</publisher></publish-info></description>"
               "<body><section><title><p>第一章</p></title><p>%4</p></section></body>%6</FictionBook>")
        .arg(author, publisher, annotation, bodyText, cover, binary, title.toHtmlEscaped())
        .toUtf8();
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Returns false both when the file cannot be opened and when fewer bytes are written than
    // given.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace samples
