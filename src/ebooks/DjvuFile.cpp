/*
 * Reads a DjVu document from a path or a device through libdjvu and extracts its metadata, a
 * first-page cover or its text. Document owns the decoder's context and document. Every libdjvu
 * result that arrives asynchronously is awaited by draining the context's message queue until it
 * is ready, so each function here returns only when its work is done. The four public functions
 * differ only in how the document is opened and whether inspectDocument or pagesText then runs.
 */
#include "ebooks/DjvuFile.h"

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <libdjvu/ddjvuapi.h>
#include <libdjvu/miniexp.h>

namespace ebooks::djvu {
namespace {

Failure damaged() { return Failure(QStringLiteral("DJVU 文件已损坏，无法读取")); }

// One document and the decoder's context around it. The decoder works on threads of its own and
// tells of its progress by messages, which are taken here; a request for more data (the pages of
// an indirect document kept beside it) is answered with none.
class Document {
public:
    Document() : m_context(ddjvu_context_create("zendok")) {}
    ~Document()
    {
        if (m_document)
            ddjvu_document_release(m_document);
        if (m_context)
            ddjvu_context_release(m_context);
    }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    bool openFile(const QString &path)
    {
        if (!m_context)
            return false;
        m_document = ddjvu_document_create_by_filename_utf8(m_context, path.toUtf8().constData(), 0);
        return m_document && waitDecoded();
    }

    // Feeds the device's bytes into data stream 0 of a document made without a file name, in 1 MiB
    // blocks, draining messages after each block. Closing the stream with stop 0 marks the end of
    // the data, not an abort.
    bool openDevice(QIODevice &device)
    {
        if (!m_context || (!device.isOpen() && !device.open(QIODevice::ReadOnly)))
            return false;
        m_document = ddjvu_document_create(m_context, nullptr, 0);
        if (!m_document)
            return false;
        QByteArray block;
        for (;;) {
            block = device.read(1024 * 1024);
            if (block.isEmpty())
                break;
            ddjvu_stream_write(m_document, 0, block.constData(), (unsigned long)block.size());
            take();
        }
        ddjvu_stream_close(m_document, 0, 0);
        return waitDecoded();
    }

    ddjvu_document_t *get() const { return m_document; }

    // Takes every message waiting; with `wait`, first waits for one.
    void take(bool wait = false)
    {
        if (wait)
            ddjvu_message_wait(m_context);
        while (const ddjvu_message_t *message = ddjvu_message_peek(m_context)) {
            // Stream 0 is the main data fed by openDevice, so only additional streams are closed,
            // with stop set.
            if (message->m_any.tag == DDJVU_NEWSTREAM && message->m_newstream.streamid != 0)
                ddjvu_stream_close(m_document, message->m_newstream.streamid, 1);
            ddjvu_message_pop(m_context);
        }
    }

    // Waits for an annotation or a text layer that is being fetched.
    template<typename Get>
    miniexp_t fetch(Get get)
    {
        miniexp_t value;
        // miniexp_dummy means the data is not available yet; any message received may bring it.
        while ((value = get()) == miniexp_dummy)
            take(true);
        return value;
    }

private:
    bool waitDecoded()
    {
        while (!ddjvu_document_decoding_done(m_document))
            take(true);
        // Success also needs at least one page, so a decodable file with no pages counts as
        // damaged.
        return !ddjvu_document_decoding_error(m_document) && ddjvu_document_get_pagenum(m_document) > 0;
    }

    ddjvu_context_t *m_context = nullptr;
    ddjvu_document_t *m_document = nullptr;
};

QImage renderFirstPage(Document &document)
{
    ddjvu_page_t *page = ddjvu_page_create_by_pageno(document.get(), 0);
    if (!page)
        return {};
    while (!ddjvu_page_decoding_done(page))
        document.take(true);
    QImage image;
    const int width = ddjvu_page_get_width(page);
    const int height = ddjvu_page_get_height(page);
    if (!ddjvu_page_decoding_error(page) && width > 0 && height > 0) {
        // The page is fitted inside a CoverRenderSide square, keeping its ratio: with a side of
        // 600, a 2550x3300 page renders at 463x600.
        const QSize size = QSize(width, height).scaled(CoverRenderSide, CoverRenderSide, Qt::KeepAspectRatio);
        // The max with 1 keeps a very thin page from giving an empty rectangle.
        ddjvu_rect_t rect{0, 0, unsigned(std::max(size.width(), 1)), unsigned(std::max(size.height(), 1))};
        ddjvu_format_t *format = ddjvu_format_create(DDJVU_FORMAT_RGB24, 0, nullptr);
        // Top-to-bottom rows and a downward y axis match QImage's memory layout, and the row
        // stride passed is QImage's bytesPerLine.
        ddjvu_format_set_row_order(format, 1);
        ddjvu_format_set_y_direction(format, 1);
        image = QImage(int(rect.w), int(rect.h), QImage::Format_RGB888);
        image.fill(Qt::white);
        // A failed render leaves a null image; the inspection still succeeds, without a cover.
        if (!ddjvu_page_render(page, DDJVU_RENDER_COLOR, &rect, &rect, format,
                               (unsigned long)image.bytesPerLine(), reinterpret_cast<char *>(image.bits())))
            image = QImage();
        ddjvu_format_release(format);
    }
    ddjvu_page_release(page);
    return image;
}

void readMetadata(miniexp_t annotations, Metadata &metadata)
{
    if (!miniexp_consp(annotations))
        return;
    // The key array is freed with std::free below. Keys are compared in lower case, the first
    // value for each field wins, and either description or subject fills the summary.
    miniexp_t *keys = ddjvu_anno_get_metadata_keys(annotations);
    if (!keys)
        return;
    for (miniexp_t *key = keys; *key; ++key) {
        const QString name = QString::fromUtf8(miniexp_to_name(*key)).toLower();
        const QString value = QString::fromUtf8(ddjvu_anno_get_metadata(annotations, *key)).simplified();
        if (name == QLatin1String("title") && metadata.title.isEmpty())
            metadata.title = value;
        else if (name == QLatin1String("author") && metadata.author.isEmpty())
            metadata.author = value;
        else if (name == QLatin1String("publisher") && metadata.publisher.isEmpty())
            metadata.publisher = value;
        else if ((name == QLatin1String("description") || name == QLatin1String("subject")) &&
                 metadata.summary.isEmpty())
            metadata.summary = value;
    }
    std::free(keys);
}

// The strings of a page's text expression, in order. The expression is walked with a list of
// our own, not by recursion: a hostile file cannot nest it deeper than our stack.
void appendStrings(miniexp_t expression, QString &text)
{
    QList<miniexp_t> rest{expression};
    // Stops once MaxTextChars is reached; the stack's last entry is taken first.
    while (!rest.isEmpty() && text.size() < MaxTextChars) {
        miniexp_t e = rest.takeLast();
        if (miniexp_stringp(e)) {
            text += QString::fromUtf8(miniexp_to_str(e));
            text += u' ';
        } else if (miniexp_consp(e)) {
            // A list: its elements after the kind and the four coordinates, first one first.
            QList<miniexp_t> items;
            for (miniexp_t item = miniexp_cdr(e); miniexp_consp(item); item = miniexp_cdr(item))
                items.append(miniexp_car(item));
            for (qsizetype i = items.size() - 1; i >= 0; --i)
                if (!miniexp_numberp(items[i]))
                    rest.append(items[i]);
        }
    }
}

Result<QString> pagesText(Document &document)
{
    QString text;
    const int pages = ddjvu_document_get_pagenum(document.get());
    // Each page's strings end with a newline, and the loop stops early once the cap is reached.
    for (int page = 0; page < pages && text.size() < MaxTextChars; ++page) {
        const miniexp_t expression =
            document.fetch([&] { return ddjvu_document_get_pagetext(document.get(), page, "page"); });
        appendStrings(expression, text);
        text += u'\n';
        ddjvu_miniexp_release(document.get(), expression);
    }
    // A single page can overshoot the cap, so the result is cut to exactly MaxTextChars.
    text.truncate(MaxTextChars);
    return text;
}

Result<Inspection> inspectDocument(Document &document)
{
    Inspection inspection;
    const miniexp_t shared = document.fetch([&] { return ddjvu_document_get_anno(document.get(), 1); });
    readMetadata(shared, inspection.metadata);
    ddjvu_miniexp_release(document.get(), shared);
    // Page 0's annotations are read only when the shared ones gave no metadata.
    if (inspection.metadata.isEmpty()) {
        // A single page's document keeps its metadata with the page.
        const miniexp_t first =
            document.fetch([&] { return ddjvu_document_get_pageanno(document.get(), 0); });
        readMetadata(first, inspection.metadata);
        ddjvu_miniexp_release(document.get(), first);
    }
    inspection.cover = renderFirstPage(document);
    return inspection;
}

} // namespace

Result<Inspection> inspect(const QString &path)
{
    // A missing file gets its own message; every open failure after this check is reported as
    // damage.
    if (!QFile::exists(path))
        return Failure(QStringLiteral("无法读取文件（文件不存在）"));
    Document document;
    if (!document.openFile(path))
        return damaged();
    return inspectDocument(document);
}

// The device variants open the device read-only when it is not open yet.
Result<Inspection> inspect(QIODevice &device)
{
    Document document;
    if (!document.openDevice(device))
        return damaged();
    return inspectDocument(document);
}

Result<QString> text(const QString &path)
{
    if (!QFile::exists(path))
        return Failure(QStringLiteral("无法读取文件（文件不存在）"));
    Document document;
    if (!document.openFile(path))
        return damaged();
    return pagesText(document);
}

Result<QString> text(QIODevice &device)
{
    Document document;
    if (!document.openDevice(device))
        return damaged();
    return pagesText(document);
}

} // namespace ebooks::djvu
