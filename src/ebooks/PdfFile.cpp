/*
 * Opens a PDF from a device with Poppler for two uses: reading the Title, Author and Subject plus
 * a picture of the first page, and passing each page's text to a caller's sink. Both entry points
 * first silence Poppler's error output, then pass the loaded document through checked, which turns
 * a null or locked document into a Failure with its reason. Poppler reads the device as it goes,
 * so the device must stay open for the whole call.
 */
#include "ebooks/PdfFile.h"

#include <QIODevice>
#include <memory>
#include <poppler/qt6/poppler-qt6.h>

namespace ebooks::pdf {
namespace {

// Poppler writes every complaint about a damaged file to the error output; the failure we return
// says what the user needs to know.
void quietPoppler()
{
    // A static local's initializer runs only on the first call, so the empty handler is installed
    // once for every later load.
    static const bool quiet = [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
        return true;
    }();
    (void)quiet;
}

Result<std::unique_ptr<Poppler::Document>> checked(std::unique_ptr<Poppler::Document> document)
{
    if (!document)
        return Failure(QStringLiteral("PDF 文件已损坏或不是 PDF 文件，无法打开"));
    if (document->isLocked())
        return Failure(QStringLiteral("PDF 文件设置了密码，无法读取"));
    return document;
}

} // namespace

Result<Inspection> inspect(QIODevice &device)
{
    quietPoppler();
    Result<std::unique_ptr<Poppler::Document>> opened = checked(Poppler::Document::load(&device));
    if (!opened)
        return Failure(opened.error());
    Poppler::Document &document = **opened;
    Inspection inspection;
    inspection.metadata.title = document.info(QStringLiteral("Title")).simplified();
    inspection.metadata.author = document.info(QStringLiteral("Author")).simplified();
    inspection.metadata.summary = document.info(QStringLiteral("Subject")).simplified();
    if (document.numPages() < 1)
        return inspection;
    const std::unique_ptr<Poppler::Page> first = document.page(0);
    if (!first)
        return inspection;
    const QSizeF points = first->pageSizeF();
    const double longer = std::max(points.width(), points.height());
    // A zero-sized first page would make the dpi below divide by zero, so such a book simply has
    // no cover.
    if (longer <= 0)
        return inspection;
    document.setRenderHint(Poppler::Document::Antialiasing);
    document.setRenderHint(Poppler::Document::TextAntialiasing);
    // If CoverRenderSide were 400, an A4 page of 595 × 842 points gives dpi = 72 · 400 / 842 ≈
    // 34.2, so its 842-point side renders as 400 pixels.
    const double dpi = 72.0 * CoverRenderSide / longer;
    inspection.cover = first->renderToImage(dpi, dpi);
    return inspection;
}

Result<void> streamText(QIODevice &device, const std::function<bool(const QString &)> &sink)
{
    quietPoppler();
    Result<std::unique_ptr<Poppler::Document>> opened = checked(Poppler::Document::load(&device));
    if (!opened)
        return Failure(opened.error());
    Poppler::Document &document = **opened;
    for (int i = 0; i < document.numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document.page(i);
        // A page that cannot be loaded is skipped without reaching the sink. Each page's text ends
        // with a newline so the last word of one page does not join the first of the next.
        if (page && !sink(page->text(QRectF()) + u'\n'))
            break;
    }
    // Also a success when the sink stopped the loop early.
    return {};
}

} // namespace ebooks::pdf
