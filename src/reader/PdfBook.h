#pragma once
#include "platform/Result.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <mutex>

class QIODevice;
namespace Poppler {
class Document;
}

namespace reader {

// A PDF read by Poppler from a device over the stored value, which it reads as it needs: nothing
// of the book is copied to a file. Safe on any thread: Poppler is asked by one job at a time.
class PdfBook {
public:
    static Result<std::shared_ptr<PdfBook>> open(std::unique_ptr<QIODevice> device);
    ~PdfBook();

    int pageCount() const { return m_pageCount; }
    // A page's size in points; an empty size for a page Poppler cannot read.
    QSizeF pageSize(int page);
    // The page at `dpi` dots per inch; null when it cannot be rendered.
    QImage render(int page, double dpi);

    struct TocEntry {
        QString title;
        int page = 0;
        int depth = 0;
    };
    const QList<TocEntry> &toc() const { return m_toc; }

    // Where `needle` stands on a page, in points (letter case ignored).
    QList<QRectF> hits(int page, const QString &needle);

    static constexpr double MaxRenderPixels = 60'000'000; // a zoom that would ask more is held back

private:
    PdfBook() = default;
    std::mutex m_mutex;
    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<Poppler::Document> m_document;
    int m_pageCount = 0;
    QList<TocEntry> m_toc;
};

} // namespace reader
