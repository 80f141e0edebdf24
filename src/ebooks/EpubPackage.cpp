/*
 * Opens an EPUB archive from a file path, a byte buffer or a given device. It reads
 * META-INF/container.xml to find the package document, then parses that document once to collect
 * the title, authors, publisher, description, cover part, table of contents and the reading order
 * of the text parts. Every part name passes through resolve, so later reads of those names stay
 * within the archive. read refuses a part by its declared size before inflating it, and after
 * reading it checks the size and CRC of what came out. The three factories differ only in how they
 * fill m_device, and all of them then call load.
 */
#include "ebooks/EpubPackage.h"
#include "platform/XmlText.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace ebooks {
namespace {

// The single failure used for any structural problem: a bad zip, a missing rootfile, malformed
// XML, or a part whose size or CRC does not match.
Failure damaged() { return Failure(QStringLiteral("EPUB 文件已损坏，无法读取")); }

// The folder part of a path, keeping its slash: "OEBPS/content.opf" gives "OEBPS/", and
// "content.opf" gives an empty folder, so references from a package document at the archive root
// resolve as written.
QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// Descriptions are often written as HTML: the text without its markup.
QString plainText(QString text)
{
    // Each tag becomes a space so that words on either side of a tag do not join, and simplified
    // then collapses the runs: "<p>a</p><p>b</p>" becomes " a  b " and then "a b". "&amp;" is
    // replaced last, so "&amp;lt;" ends as the literal "&lt;" rather than "<".
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Text with no '<' is taken as plain: its entities are left alone and only its whitespace is
    // simplified.
    if (text.contains(u'<')) {
        text.replace(tag, QStringLiteral(" "));
        text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        text.replace(QLatin1String("&lt;"), QLatin1String("<"));
        text.replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&quot;"), QLatin1String("\""));
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    }
    return text.simplified();
}

// One manifest entry. Its part is already resolved against the package document's folder, and it
// is empty when resolve refused the href.
struct ManifestItem {
    QString part;
    QString mediaType;
    QString properties;
};

} // namespace

EpubPackage::EpubPackage() = default;
// A moved-from package has a null m_zip, hence the check before closing.
EpubPackage::~EpubPackage()
{
    if (m_zip)
        m_zip->close();
}
// Moving transfers the unique_ptrs, so the device object the QuaZip points to stays where it is
// and remains valid in the new package.
EpubPackage::EpubPackage(EpubPackage &&) noexcept = default;

// The QFile is only constructed here; load opens it read-only, and a file that cannot be opened
// becomes a failure that carries the device's error text.
Result<EpubPackage> EpubPackage::open(const QString &path)
{
    EpubPackage package;
    package.m_device = std::make_unique<QFile>(path);
    if (Result<void> loaded = package.load(); !loaded)
        return Failure(loaded.error());
    return package;
}

Result<EpubPackage> EpubPackage::openBytes(const QByteArray &bytes)
{
    EpubPackage package;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    package.m_device = std::move(buffer);
    if (Result<void> loaded = package.load(); !loaded)
        return Failure(loaded.error());
    return package;
}

// The device may arrive already open; load opens it only if it is not.
Result<EpubPackage> EpubPackage::openDevice(std::unique_ptr<QIODevice> device)
{
    EpubPackage package;
    package.m_device = std::move(device);
    if (Result<void> loaded = package.load(); !loaded)
        return Failure(loaded.error());
    return package;
}

// The fragment is dropped and percent-escapes are decoded before any check, so an escaped "/" or
// ":" is still caught. Empty, absolute, backslashed and colon-bearing references (a scheme or a
// drive) are refused outright. After cleanPath, a path that still climbs out is refused. For
// example, folder "OEBPS/" with "Text/ch1.xhtml#p3" gives "OEBPS/Text/ch1.xhtml";
// "../Images/c.jpg" gives "Images/c.jpg"; "../../x" cleans to "../x" and is refused.
QString EpubPackage::resolve(const QString &folder, const QString &href)
{
    QString target = QUrl::fromPercentEncoding(href.section(u'#', 0, 0).toUtf8());
    if (target.isEmpty() || target.startsWith(u'/') || target.contains(u'\\') || target.contains(u':'))
        return {};
    target = QDir::cleanPath(folder + target);
    if (target == QLatin1String("..") || target.startsWith(QLatin1String("../")) || target.startsWith(u'/'))
        return {};
    return target;
}

Result<QByteArray> EpubPackage::read(const QString &part, qint64 maxBytes)
{
    // The exact-case lookup comes first; the case-insensitive one accepts archives whose entry
    // names differ in case from the references to them.
    if (!m_zip->setCurrentFile(part, QuaZip::csSensitive) &&
        !m_zip->setCurrentFile(part, QuaZip::csInsensitive))
        return Failure(QStringLiteral("EPUB 文件不完整：缺少 %1").arg(part));
    QuaZipFileInfo64 info;
    if (!m_zip->getCurrentFileInfo(&info))
        return damaged();
    // Bit 0 of the zip general-purpose flags marks an encrypted entry.
    if (info.flags & 1)
        return Failure(QStringLiteral("EPUB 文件已加密，无法读取"));
    // The cap is applied to the size declared in the central directory, before any inflating.
    if (info.uncompressedSize > quint64(maxBytes))
        return Failure(QStringLiteral("EPUB 文件中的 %1 太大").arg(part));
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::ReadOnly))
        return damaged();
    // Reading one byte past the cap means that an entry which inflates to more than it declared
    // shows up as a size mismatch below, instead of being cut off silently at the cap.
    QByteArray data = file.read(maxBytes + 1);
    const bool readOk = file.getZipError() == UNZ_OK;
    file.close(); // checks the CRC of what was read
    // The caller receives exactly the declared number of bytes, and only when both the read and
    // the CRC check at close succeeded.
    if (!readOk || file.getZipError() != UNZ_OK || quint64(data.size()) != info.uncompressedSize)
        return damaged();
    return data;
}

Result<void> EpubPackage::load()
{
    if (!m_device->isOpen() && !m_device->open(QIODevice::ReadOnly))
        return Failure(QStringLiteral("无法读取文件（%1）").arg(m_device->errorString()));
    m_zip = std::make_unique<QuaZip>(m_device.get());
    if (!m_zip->open(QuaZip::mdUnzip))
        return damaged();

    // container.xml is capped at 1 MiB. Only the first rootfile is used, resolved from the archive
    // root, which is why the folder passed is empty.
    Result<QByteArray> container = read(QStringLiteral("META-INF/container.xml"), 1024 * 1024);
    if (!container)
        return Failure(container.error());
    QString opfPart;
    QXmlStreamReader containerXml(*container);
    while (!containerXml.atEnd()) {
        if (containerXml.readNext() == QXmlStreamReader::StartElement && containerXml.name() == u"rootfile") {
            opfPart = resolve({}, containerXml.attributes().value(QLatin1String("full-path")).toString());
            break;
        }
    }
    if (opfPart.isEmpty())
        return damaged();

    Result<QByteArray> opf = read(opfPart);
    if (!opf)
        return Failure(opf.error());
    const QString folder = folderOf(opfPart);
    QHash<QString, ManifestItem> manifest;
    QStringList spine;
    QStringList creators;
    QString coverId;
    QString ncxId;
    QString navPart;
    // A single pass over the package document. Each metadata field keeps its first value, except
    // creators, which are all collected. Dublin Core elements are recognised by namespace URI, so
    // whatever prefix the file uses does not matter.
    QXmlStreamReader xml(*opf);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        const bool dublinCore = xml.namespaceUri() == u"http://purl.org/dc/elements/1.1/";
        if (dublinCore && name == u"creator") {
            creators << elementText(xml).simplified();
        } else if (dublinCore && name == u"title" && m_metadata.title.isEmpty()) {
            m_metadata.title = elementText(xml).simplified();
        } else if (dublinCore && name == u"publisher" && m_metadata.publisher.isEmpty()) {
            m_metadata.publisher = elementText(xml).simplified();
        } else if (dublinCore && name == u"description" && m_metadata.summary.isEmpty()) {
            m_metadata.summary = plainText(elementText(xml));
        } else if (name == u"meta" && a.value(QLatin1String("name")) == u"cover") {
            coverId = a.value(QLatin1String("content")).toString();
        } else if (name == u"item") {
            ManifestItem item{resolve(folder, a.value(QLatin1String("href")).toString()),
                              a.value(QLatin1String("media-type")).toString(),
                              a.value(QLatin1String("properties")).toString()};
            // If two items share an id, the later one replaces the earlier.
            manifest.insert(a.value(QLatin1String("id")).toString(), item);
            // The EPUB 3 cover-image property overwrites m_coverPart on every match, so the last
            // such item wins; for the nav document, the first one found is kept.
            if (item.properties.split(u' ').contains(QLatin1String("cover-image")))
                m_coverPart = item.part;
            if (item.properties.split(u' ').contains(QLatin1String("nav")) && navPart.isEmpty())
                navPart = item.part;
        } else if (name == u"spine") {
            ncxId = a.value(QLatin1String("toc")).toString();
        } else if (name == u"itemref") {
            spine << a.value(QLatin1String("idref")).toString();
        }
    }
    // A parse error anywhere makes the whole package damaged, even after manifest or metadata
    // entries have been read.
    if (xml.hasError())
        return damaged();
    // Creators with no text are dropped, and the rest are joined with an ideographic comma.
    creators.removeAll(QString());
    m_metadata.author = creators.join(QStringLiteral("、"));
    // The EPUB 2 <meta name="cover"> is used only when no item carried the cover-image property.
    if (m_coverPart.isEmpty() && !coverId.isEmpty())
        m_coverPart = manifest.value(coverId).part;
    m_tocPart = navPart;
    // The NCX is consulted only when there is no nav document. m_tocIsNcx is set only if the toc
    // id names a manifest item with an accepted part.
    if (m_tocPart.isEmpty() && !ncxId.isEmpty()) {
        m_tocPart = manifest.value(ncxId).part;
        m_tocIsNcx = !m_tocPart.isEmpty();
    }
    // The spine's order is kept, duplicates included. Skipped are ids missing from the manifest,
    // refused parts, and media types that do not contain "html".
    for (const QString &id : spine) {
        const ManifestItem item = manifest.value(id);
        if (!item.part.isEmpty() && item.mediaType.contains(QLatin1String("html")))
            m_textParts << item.part;
    }
    return {};
}

Result<QImage> EpubPackage::cover()
{
    if (m_coverPart.isEmpty())
        return Failure(QStringLiteral("EPUB 文件没有封面"));
    Result<QByteArray> bytes = read(m_coverPart);
    if (!bytes)
        return Failure(bytes.error());
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // size() reads only the image header. The pixel product is computed in 64 bits, so large
    // dimensions cannot overflow before the comparison.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > MaxCoverPixels)
        return Failure(QStringLiteral("EPUB 文件的封面图片无法读取或太大"));
    // Decoders that can reduce while decoding (JPEG) never make the full picture.
    reader.setScaledSize(
        size.scaled(CoverRenderSide, CoverRenderSide, Qt::KeepAspectRatioByExpanding).boundedTo(size));
    // KeepAspectRatioByExpanding makes the shorter side equal CoverRenderSide, and boundedTo then
    // stops any enlargement. With a side of 600, a 1200×1800 picture is read at 600×900, while a
    // 300×400 picture stays 300×400.
    QImage image = reader.read();
    if (image.isNull())
        return Failure(QStringLiteral("EPUB 文件的封面图片无法读取"));
    return image;
}

} // namespace ebooks
