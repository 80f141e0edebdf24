#pragma once
#include "ebooks/EpubPackage.h"
#include "platform/Result.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

class QIODevice;

namespace reader {

// An EPUB read in place: its chapters in the order of the spine, each with its pictures taken from
// the archive, and its table of contents. Safe on any thread: one job reads the archive at a time.
class EpubBook {
public:
    static Result<std::shared_ptr<EpubBook>> open(std::unique_ptr<QIODevice> device);

    int chapterCount() const { return int(m_parts.size()); }

    struct TocEntry {
        QString title;
        int chapter = 0;
        QString anchor; // the place inside the chapter, empty for its start
        int depth = 0;
    };
    const QList<TocEntry> &toc() const { return m_toc; }

    // One chapter's markup and the pictures it shows, by the name its markup gives them. A picture
    // that cannot be read, or that lies outside the archive, is left out.
    struct Chapter {
        QString html;
        QHash<QString, QImage> pictures;
    };
    Result<Chapter> chapter(int index);
    // The chapter a link of chapter `from` leads to, with its anchor; none outside the book.
    std::optional<std::pair<int, QString>> linkTarget(int from, const QString &href) const;

    // The first chapter at or after `from` whose text holds `needle` (letter case ignored).
    Result<std::optional<int>> find(const QString &needle, int from);

    static constexpr qint64 MaxPicturePixels = 40'000'000;

private:
    explicit EpubBook(ebooks::EpubPackage package);
    void readToc();

    std::mutex m_mutex;
    ebooks::EpubPackage m_package;
    QStringList m_parts;
    QList<TocEntry> m_toc;
};

} // namespace reader
