/*
 * Reads an EPUB through its package. open needs at least one text part; it then builds the book
 * and reads its table of contents once. chapter and find read parts on demand under one mutex, so
 * calls from several threads take turns at the archive. Links, table entries and picture names are
 * resolved against the folder of the part that names them, then matched to the spine part names in
 * m_parts. A picture's size is checked before it is decoded.
 */
#include "reader/EpubBook.h"
#include "ebooks/EbookText.h"
#include "platform/XmlText.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace reader {
namespace {

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    // The trailing slash is kept: "OEBPS/text/c1.xhtml" gives "OEBPS/text/", and a part at the
    // archive root gives empty.
    return slash < 0 ? QString() : part.left(slash + 1);
}

QImage decodePicture(const QByteArray &bytes)
{
    // QBuffer takes a non-const array, hence the copy.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The header gives the size before any pixel is decoded. An unknown size, or more than
    // MaxPicturePixels (8000 x 6000 is 48 million), gives a null image, which the caller leaves
    // out.
    if (!size.isValid() || qint64(size.width()) * size.height() > EpubBook::MaxPicturePixels)
        return {};
    return reader.read();
}

} // namespace

EpubBook::EpubBook(ebooks::EpubPackage package)
    : m_package(std::move(package)), m_parts(m_package.textParts())
{
}

Result<std::shared_ptr<EpubBook>> EpubBook::open(std::unique_ptr<QIODevice> device)
{
    Result<ebooks::EpubPackage> package = ebooks::EpubPackage::openDevice(std::move(device));
    if (!package)
        return package.failure();
    if (package->textParts().isEmpty())
        return Failure(QStringLiteral("EPUB 文件中没有可以阅读的章节"));
    std::shared_ptr<EpubBook> book(new EpubBook(std::move(*package)));
    book->readToc();
    return book;
}

std::optional<std::pair<int, QString>> EpubBook::linkTarget(int from, const QString &href) const
{
    if (from < 0 || from >= m_parts.size())
        return std::nullopt;
    // This is the text after the first '#', and empty without one: "c2.xhtml#s3" gives "s3".
    const QString anchor = href.section(u'#', 1);
    if (href.startsWith(u'#'))
        return std::make_pair(from, anchor);
    // An href that resolves to empty, or to a part that is not among the spine parts (a
    // stylesheet, say), gives no target.
    const QString part = ebooks::EpubPackage::resolve(folderOf(m_parts.at(from)), href);
    const qsizetype index = part.isEmpty() ? -1 : m_parts.indexOf(part);
    if (index < 0)
        return std::nullopt;
    return std::make_pair(int(index), anchor);
}

void EpubBook::readToc()
{
    const QString tocPart = m_package.tocPart();
    if (tocPart.isEmpty())
        return;
    Result<QByteArray> bytes = m_package.read(tocPart, 8 * 1024 * 1024);
    if (!bytes)
        return; // a book without a readable table of contents is still read by its chapters
    const QString folder = folderOf(tocPart);
    // An entry whose target is not a spine part, or whose title is blank, is dropped; the title's
    // whitespace is simplified and the anchor is the text after '#'.
    const auto add = [&](const QString &title, const QString &href, int depth) {
        const QString part = ebooks::EpubPackage::resolve(folder, href);
        const qsizetype chapter = part.isEmpty() ? -1 : m_parts.indexOf(part);
        if (chapter >= 0 && !title.trimmed().isEmpty())
            m_toc.append({title.simplified(), int(chapter), href.section(u'#', 1), depth});
    };
    QXmlStreamReader xml(*bytes);
    if (m_package.tocIsNcx()) {
        // NCX: depth counts the open navPoints. A navPoint's first text element gives its title,
        // and its content src adds the entry at depth - 1, so top-level points have depth 0.
        int depth = 0;
        QString title;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"navPoint") {
                    ++depth;
                    // Cleared at each navPoint, so a nested point does not take over its parent's
                    // title.
                    title.clear();
                } else if (xml.name() == u"text" && depth > 0 && title.isEmpty()) {
                    title = elementText(xml);
                } else if (xml.name() == u"content" && depth > 0) {
                    add(title, xml.attributes().value(QLatin1String("src")).toString(), depth - 1);
                }
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"navPoint") {
                --depth;
            }
        }
        return;
    }
    // The navigation document: the links of its "toc" nav, nested lists giving the depth.
    int navDepth = 0;
    int listDepth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"nav") {
                // A nav counts when an attribute with the local name "type" (as in epub:type)
                // lists "toc" among its space-separated words.
                bool toc = false;
                for (const QXmlStreamAttribute &attribute : xml.attributes())
                    toc = toc || (attribute.name() == u"type" &&
                                  attribute.value().toString().split(u' ').contains(QLatin1String("toc")));
                // Once inside a toc nav, nested navs are counted too, so that the right end tag
                // closes it; navs outside it are ignored.
                if (navDepth || toc)
                    ++navDepth;
            } else if (navDepth && xml.name() == u"ol") {
                ++listDepth;
            } else if (navDepth && xml.name() == u"a") {
                const QString href = xml.attributes().value(QLatin1String("href")).toString();
                // elementText reads the link up to its end tag, so its inner text, nested spans
                // included, is the title. Inside the outermost ol, listDepth 1 gives depth 0.
                add(elementText(xml), href, std::max(0, listDepth - 1));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (navDepth && xml.name() == u"nav")
                --navDepth;
            else if (navDepth && xml.name() == u"ol")
                --listDepth;
        }
    }
}

Result<EpubBook::Chapter> EpubBook::chapter(int index)
{
    if (index < 0 || index >= m_parts.size())
        return Failure(QStringLiteral("没有这一章"));
    // The range is checked before locking: m_parts is set only by the constructor.
    std::lock_guard lock(m_mutex);
    const QString part = m_parts.at(index);
    Result<QByteArray> bytes = m_package.read(part);
    if (!bytes)
        return bytes.failure();
    Chapter chapter;
    chapter.html = QString::fromUtf8(*bytes);
    // Pictures of <img src> and of SVG <image href>, each read once.
    static const QRegularExpression source(
        QStringLiteral("<(?:img|image)\\b[^>]*?\\b(?:src|xlink:href|href)\\s*=\\s*[\"']([^\"']+)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    const QString folder = folderOf(part);
    // Example: <img src="../img/a.png"> in "OEBPS/text/c1.xhtml" resolves against "OEBPS/text/",
    // while the key stays "../img/a.png", the name the markup uses.
    for (QRegularExpressionMatchIterator it = source.globalMatch(chapter.html); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (chapter.pictures.contains(name))
            continue;
        const QString picturePart = ebooks::EpubPackage::resolve(folder, name);
        if (picturePart.isEmpty())
            continue;
        // An unreadable or undecodable picture is left out without failing the chapter.
        Result<QByteArray> picture = m_package.read(picturePart);
        if (!picture)
            continue;
        QImage image = decodePicture(*picture);
        if (!image.isNull())
            chapter.pictures.insert(name, image);
    }
    return chapter;
}

Result<std::optional<int>> EpubBook::find(const QString &needle, int from)
{
    // An empty needle finds nothing, rather than matching the first chapter.
    if (needle.isEmpty())
        return std::optional<int>();
    std::lock_guard lock(m_mutex);
    // A negative `from` starts at the first chapter. A chapter that cannot be read is skipped, so
    // the search itself never fails.
    for (int i = std::max(0, from); i < m_parts.size(); ++i) {
        Result<QByteArray> bytes = m_package.read(m_parts.at(i));
        if (bytes && ebooks::xhtmlText(*bytes).contains(needle, Qt::CaseInsensitive))
            return std::optional<int>(i);
    }
    return std::optional<int>();
}

} // namespace reader
