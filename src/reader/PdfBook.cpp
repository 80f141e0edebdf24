/*
 * Wraps a Poppler document that reads from a device the book owns. open checks the device and
 * loads the document, then flattens the outline into a table of contents. Page size, rendering and
 * search each take the mutex and load their page afresh, and an unknown page gives an empty
 * result.
 */
#include "reader/PdfBook.h"

#include <QIODevice>
#include <cmath>
#include <poppler/qt6/poppler-qt6.h>

namespace reader {
namespace {

void collect(const QVector<Poppler::OutlineItem> &items, int depth, QList<PdfBook::TocEntry> &toc)
{
    for (const Poppler::OutlineItem &item : items) {
        const QSharedPointer<const Poppler::LinkDestination> target = item.destination();
        // Poppler's destination pages start at 1 and are stored from 0. An item without a
        // destination page is skipped, but its children are still visited.
        if (target && target->pageNumber() > 0)
            toc.append({item.name().simplified(), target->pageNumber() - 1, depth});
        // Nesting stops at depth 16, which bounds the recursion on a deeply nested outline.
        if (item.hasChildren() && depth < 16)
            collect(item.children(), depth + 1, toc);
    }
}

} // namespace

PdfBook::~PdfBook()
{
    std::lock_guard lock(m_mutex);
    m_document.reset(); // before the device it reads
}

Result<std::shared_ptr<PdfBook>> PdfBook::open(std::unique_ptr<QIODevice> device)
{
    // Complaints about a damaged file go nowhere: the failure says what the user needs to know.
    Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
    if (!device->open(QIODevice::ReadOnly))
        return Failure(QStringLiteral("无法读取文件（%1）").arg(device->errorString()));
    // An empty device is refused before Poppler sees it, with a message of its own.
    if (device->size() == 0)
        return Failure(QStringLiteral("文件是空的（0 字节），没有可以阅读的内容"));
    std::shared_ptr<PdfBook> book(new PdfBook);
    // The device is moved into the book before the load, so it lives as long as the document that
    // reads it; a failure below drops the book and both go with it.
    book->m_device = std::move(device);
    book->m_document = Poppler::Document::load(book->m_device.get());
    if (!book->m_document)
        return Failure(QStringLiteral("PDF 文件已损坏或不是 PDF 文件，无法打开"));
    if (book->m_document->isLocked())
        return Failure(QStringLiteral("PDF 文件设置了密码，无法读取"));
    book->m_pageCount = book->m_document->numPages();
    if (book->m_pageCount < 1)
        return Failure(QStringLiteral("PDF 文件已损坏或没有页面，无法打开"));
    book->m_document->setRenderHint(Poppler::Document::Antialiasing);
    book->m_document->setRenderHint(Poppler::Document::TextAntialiasing);
    collect(book->m_document->outline(), 0, book->m_toc);
    return book;
}

QSizeF PdfBook::pageSize(int page)
{
    std::lock_guard lock(m_mutex);
    const std::unique_ptr<Poppler::Page> p = m_document->page(page);
    return p ? p->pageSizeF() : QSizeF();
}

QImage PdfBook::render(int page, double dpi)
{
    std::lock_guard lock(m_mutex);
    const std::unique_ptr<Poppler::Page> p = m_document->page(page);
    if (!p)
        return {};
    const QSizeF points = p->pageSizeF();
    // A4 is about 595 x 842 points; at 144 dpi that is 595·842·2·2, about 2.0 million pixels.
    // Above MaxRenderPixels the dpi is scaled by the square root of the ratio, which brings the
    // pixel count to the limit: four times the limit halves the dpi.
    const double pixels = points.width() * points.height() * (dpi / 72) * (dpi / 72);
    if (pixels > MaxRenderPixels)
        dpi *= std::sqrt(MaxRenderPixels / pixels);
    return p->renderToImage(dpi, dpi);
}

QList<QRectF> PdfBook::hits(int page, const QString &needle)
{
    std::lock_guard lock(m_mutex);
    const std::unique_ptr<Poppler::Page> p = m_document->page(page);
    if (!p || needle.isEmpty())
        return {};
    return p->search(needle, Poppler::Page::IgnoreCase);
}

} // namespace reader
