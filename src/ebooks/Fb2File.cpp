/*
 * Reads an FB2 XML document token by token in one Reader pass that follows element depth. The
 * reader records the depth at which title-info, publish-info, an author, a body and the cover
 * binary began, so that the matching end tag closes the right section. inspect asks only for the
 * details and the cover, and text asks only for the bodies' text. The loop stops as soon as done()
 * reports that everything asked for has been gathered. The cover reference found in the
 * description decides which binary's base64 is collected and decoded through coverPicture.
 */
#include "ebooks/Fb2File.h"
#include "ebooks/CoverPicture.h"
#include "platform/XmlText.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

namespace ebooks::fb2 {
namespace {

Failure damaged() { return Failure(QStringLiteral("FB2 文件已损坏，无法读取")); }

// Block elements inside a body each start a new line in the text. The list's names are compared by
// converting the view to a QString on each call.
bool isBlock(QStringView name)
{
    static const QStringList blocks{"p",          "v",       "title", "subtitle", "text-author",
                                    "empty-line", "section", "poem",  "stanza",   "cite",
                                    "epigraph",   "tr",      "td",    "th"};
    return blocks.contains(name.toString());
}

// Matches the attribute by local name only, so an href under any namespace prefix is found.
QString hrefOf(const QXmlStreamAttributes &attributes)
{
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == u"href")
            return a.value().toString();
    return {};
}

// One pass over the document, keeping what `wantCover` and `wantText` ask for.
struct Reader {
    bool wantCover = true;
    bool wantText = true;

    // Filled as the pass goes: inspection gets the title, summary, publisher, author and cover;
    // text gets the bodies' characters.
    Inspection inspection;
    QString text;
    // Set when the top-level <description> ends. Both cover-done and the overall done() wait on
    // it.
    bool descriptionRead = false;

    Result<void> run(QIODevice &device);

private:
    void startElement(QXmlStreamReader &xml);
    void endElement(QXmlStreamReader &xml);
    bool done() const;

    // Depth of the element being read, where the root is 1. Section markers hold a depth of 1 or
    // more, so 0 can mean "outside".
    qint64 m_depth = 0;
    // Where each part started (its depth), 0 when outside it.
    qint64 m_titleInfo = 0;
    qint64 m_publishInfo = 0;
    qint64 m_author = 0;
    qint64 m_body = 0;
    qint64 m_coverBinary = 0;
    QStringList m_authors;
    QStringList m_nameParts;
    QString m_nickname;
    QString m_coverId;
    QByteArray m_coverBase64;
    bool m_coverTooLarge = false;
    bool m_coverSeen = false;
    bool m_rootSeen = false;
};

bool Reader::done() const
{
    // The cover is finished once the description has been read and either it named no cover or
    // that binary has already ended. The text is finished at MaxTextChars. When text is wanted and
    // never reaches the cap, reading continues to the end of the file.
    const bool coverDone = !wantCover || (descriptionRead && (m_coverId.isEmpty() || m_coverSeen));
    const bool textDone = !wantText || text.size() >= MaxTextChars;
    return descriptionRead && coverDone && textDone;
}

void Reader::startElement(QXmlStreamReader &xml)
{
    ++m_depth;
    const QStringView name = xml.name();
    // A root other than FictionBook raises an error, which ends the loop in run. m_rootSeen stays
    // false, which turns the result into damaged().
    if (m_depth == 1) {
        m_rootSeen = name == u"FictionBook";
        if (!m_rootSeen)
            xml.raiseError(QStringLiteral("not a FictionBook"));
        return;
    }
    // Inside a body no metadata rule applies: elements only add a newline when they are blocks.
    if (m_body) {
        if (wantText && isBlock(name))
            text += u'\n';
        return;
    }
    // The !m_titleInfo test keeps the marker at the outer title-info's depth; the marker is reset
    // when that title-info ends.
    if (name == u"title-info" && !m_titleInfo) {
        m_titleInfo = m_depth;
    } else if (name == u"publish-info" && !m_publishInfo) {
        m_publishInfo = m_depth;
    } else if (m_titleInfo && name == u"author" && !m_author) {
        m_author = m_depth;
        m_nameParts.clear();
        m_nickname.clear();
    } else if (m_author && (name == u"first-name" || name == u"middle-name" || name == u"last-name")) {
        m_nameParts << elementText(xml).simplified();
        --m_depth; // the reader is past the element's end
    } else if (m_author && name == u"nickname") {
        m_nickname = elementText(xml).simplified();
        --m_depth;
    } else if (m_titleInfo && name == u"book-title" && inspection.metadata.title.isEmpty()) {
        inspection.metadata.title = elementText(xml).simplified();
        --m_depth;
    } else if (m_titleInfo && name == u"annotation" && inspection.metadata.summary.isEmpty()) {
        inspection.metadata.summary = elementText(xml).simplified();
        --m_depth;
    } else if (m_titleInfo && name == u"image" && m_coverId.isEmpty()) {
        // The cover page names its picture as a reference inside the document ("#cover.jpg").
        const QString href = hrefOf(xml.attributes());
        if (href.startsWith(u'#'))
            m_coverId = href.mid(1);
    } else if (m_publishInfo && name == u"publisher" && inspection.metadata.publisher.isEmpty()) {
        inspection.metadata.publisher = elementText(xml).simplified();
        --m_depth;
    } else if (name == u"body") {
        m_body = m_depth;
    } else if (name == u"binary" && wantCover && !m_coverId.isEmpty() && !m_coverSeen &&
               xml.attributes().value(QLatin1String("id")) == m_coverId) {
        m_coverBinary = m_depth;
    }
}

void Reader::endElement(QXmlStreamReader &xml)
{
    const QStringView name = xml.name();
    // At the author's end, the name parts are joined with spaces, and the nickname is used only
    // when every part was empty. Parts "A", "" and "B" give "A B".
    if (m_depth == m_author) {
        m_nameParts.removeAll(QString());
        const QString author = m_nameParts.isEmpty() ? m_nickname : m_nameParts.join(u' ');
        if (!author.isEmpty())
            m_authors << author;
        m_author = 0;
    } else if (m_depth == m_titleInfo) {
        m_titleInfo = 0;
    } else if (m_depth == m_publishInfo) {
        m_publishInfo = 0;
    } else if (m_depth == m_body) {
        m_body = 0;
    } else if (m_depth == m_coverBinary) {
        // m_coverSeen is set even when the base64 was too large or would not decode, so that
        // done() can still finish. The buffer is freed either way.
        m_coverBinary = 0;
        m_coverSeen = true;
        if (!m_coverTooLarge)
            if (Result<QImage> cover = coverPicture(QByteArray::fromBase64(m_coverBase64)))
                inspection.cover = std::move(*cover);
        m_coverBase64 = QByteArray();
    }
    // Only a description directly under the root counts (depth 2). The authors gathered so far
    // become the author field at this point.
    if (name == u"description" && m_depth == 2) {
        descriptionRead = true;
        inspection.metadata.author = m_authors.join(QStringLiteral("、"));
    }
    --m_depth;
}

Result<void> Reader::run(QIODevice &device)
{
    QXmlStreamReader xml(&device);
    // The loop ends at the end of the document, after an error (raised or from parsing), or once
    // done() reports that everything asked for is in.
    while (!xml.atEnd() && !done()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            startElement(xml);
            break;
        case QXmlStreamReader::EndElement:
            endElement(xml);
            break;
        case QXmlStreamReader::Characters:
            // Characters are appended whole while the text is below the cap, so the text can pass
            // MaxTextChars by one chunk; the truncate after the loop trims it back.
            if (m_body && wantText && text.size() < MaxTextChars) {
                text += xml.text();
            } else if (m_coverBinary && !m_coverTooLarge) {
                m_coverBase64 += xml.text().toLatin1();
                // The limit is the base64 length of MaxEpubPartBytes bytes, since 3 bytes encode
                // as 4 characters; any whitespace inside the base64 counts toward it as well. Once
                // the limit is exceeded, the buffer is emptied and later chunks are ignored.
                m_coverTooLarge = m_coverBase64.size() > MaxEpubPartBytes / 3 * 4;
                if (m_coverTooLarge)
                    m_coverBase64 = QByteArray();
            }
            break;
        default:
            break;
        }
    }
    text.truncate(MaxTextChars);
    // A description that never closed still passes on the authors read before the document ended.
    if (!descriptionRead)
        inspection.metadata.author = m_authors.join(QStringLiteral("、"));
    // A file cut short or damaged late still gives what came before the damage.
    const bool gotSomething = wantText ? !text.isEmpty() : descriptionRead;
    // A wrong root always fails. An XML error fails only when nothing usable came before it: any
    // text when text is wanted, otherwise a finished description.
    if (!m_rootSeen || (xml.hasError() && !gotSomething))
        return damaged();
    return {};
}

Failure unreadable(const QIODevice &device)
{
    return Failure(QStringLiteral("无法读取文件（%1）").arg(device.errorString()));
}

} // namespace

Result<Inspection> inspect(QIODevice &device)
{
    Reader reader;
    // Body text is skipped, but the pass still runs until the cover and description are in.
    reader.wantText = false;
    if (Result<void> read = reader.run(device); !read)
        return read.failure();
    return reader.inspection;
}

Result<Inspection> inspect(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file);
    return inspect(file);
}

Result<QString> text(QIODevice &device)
{
    Reader reader;
    // The details are still parsed and then discarded. The text starts with a newline for each
    // block, so paragraphs come out one per line.
    reader.wantCover = false;
    if (Result<void> read = reader.run(device); !read)
        return read.failure();
    return reader.text;
}

Result<QString> text(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file);
    return text(file);
}

} // namespace ebooks::fb2
