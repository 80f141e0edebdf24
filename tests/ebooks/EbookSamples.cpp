#include "EbookSamples.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace samples {
namespace {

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
    const qsizetype units = (close - open - 1 - 2) / 2; // "(" then FE FF then two bytes a unit
    Q_ASSERT(value.size() <= units);
    const QByteArray literal = utf16Literal(value.leftJustified(units, u' '));
    pdf.replace(at, close - at, newKey.leftJustified(key.size(), ' ') + " (" + literal);
}

} // namespace

QByteArray pdf(const QStringList &pages, QColor coverColour, const QString &author, const QString &subject)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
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

QByteArray fb2(const QString &author, const QString &publisher, const QString &annotation,
               const QString &bodyText, const QByteArray &coverPicture)
{
    const QString cover = coverPicture.isEmpty()
                              ? QString()
                              : QStringLiteral("<coverpage><image l:href=\"#cover.png\"/></coverpage>");
    const QString binary =
        coverPicture.isEmpty()
            ? QString()
            : QStringLiteral("<binary id=\"cover.png\" content-type=\"image/png\">%1</binary>")
                  .arg(QString::fromLatin1(coverPicture.toBase64()));
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
               "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><genre>prose</genre>"
               "<author><last-name>%1</last-name></author><book-title>书名</book-title>"
               "<annotation><p>%3</p></annotation>%5</title-info>"
               "<publish-info><publisher>%2</publisher></publish-info></description>"
               "<body><section><title><p>第一章</p></title><p>%4</p></section></body>%6</FictionBook>")
        .arg(author, publisher, annotation, bodyText, cover, binary)
        .toUtf8();
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace samples
