#include "ebooks/PdfFile.h"

#include <memory>
#include <poppler/qt6/poppler-qt6.h>

namespace ebooks::pdf {
namespace {

// Poppler writes every complaint about a damaged file to the error output; the failure we return
// says what the user needs to know.
void quietPoppler()
{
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

Result<QString> textOfDocument(Result<std::unique_ptr<Poppler::Document>> opened)
{
    if (!opened)
        return Failure(opened.error());
    Poppler::Document &document = **opened;
    QString all;
    for (int i = 0; i < document.numPages() && all.size() < MaxTextChars; ++i) {
        const std::unique_ptr<Poppler::Page> page = document.page(i);
        if (!page)
            continue;
        all += page->text(QRectF());
        all += u'\n';
    }
    all.truncate(MaxTextChars);
    return all;
}

} // namespace

Result<Inspection> inspect(const QString &path)
{
    quietPoppler();
    Result<std::unique_ptr<Poppler::Document>> opened = checked(Poppler::Document::load(path));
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
    if (longer <= 0)
        return inspection;
    document.setRenderHint(Poppler::Document::Antialiasing);
    document.setRenderHint(Poppler::Document::TextAntialiasing);
    const double dpi = 72.0 * CoverRenderSide / longer;
    inspection.cover = first->renderToImage(dpi, dpi);
    return inspection;
}

Result<QString> text(const QByteArray &bytes)
{
    quietPoppler();
    return textOfDocument(checked(Poppler::Document::loadFromData(bytes)));
}

Result<QString> textOfFile(const QString &path)
{
    quietPoppler();
    return textOfDocument(checked(Poppler::Document::load(path)));
}

} // namespace ebooks::pdf
