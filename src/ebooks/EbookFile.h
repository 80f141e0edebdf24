#pragma once
#include <QImage>
#include <QString>

// The kinds of attached files whose inside Zendok reads: covers, details and text.
namespace ebooks {

enum class Kind { Other, Pdf, Epub, Text, Mobi, Djvu, Fb2 };

// By the file name's ending, in any letter case: .pdf, .epub, .txt, .mobi/.azw/.azw3, .djvu/.djv, .fb2.
Kind kindOf(const QString &fileName);

// Whether files of the kind have a cover and details to look at (all but plain text and others).
bool hasCover(Kind kind);

// The condition of a statement on `htfujian` that holds for the rows whose file name is of a kind
// with a text (any but Kind::Other), in the same letter-case-blind way as kindOf.
QString readableNameCondition();

// The details of a book a file names about itself; empty where it names nothing.
struct Metadata {
    QString title;  // EPUB dc:title, PDF Title, MOBI updated title or full name, FB2 book-title, DJVU title
    QString author; // EPUB dc:creator (several joined), PDF Author, MOBI, FB2 and DJVU author
    QString publisher; // EPUB dc:publisher, MOBI, FB2 and DJVU publisher
    QString summary;   // EPUB dc:description, PDF Subject, MOBI description, FB2 annotation, DJVU subject
    bool isEmpty() const
    {
        return title.isEmpty() && author.isEmpty() && publisher.isEmpty() && summary.isEmpty();
    }
};

// What a look inside an e-book gives: its cover (null when it has none that can be read) and
// its details.
struct Inspection {
    QImage cover;
    Metadata metadata;
};

// The cover preview fits the strip's picture box, so the whole cover shows.
inline constexpr int CoverWidth = 40;
inline constexpr int CoverHeight = 50;
// The cover is rendered this tall before it is reduced, as a page thumbnail usually is.
inline constexpr int CoverRenderSide = 100;

// Largest part of an EPUB read (a chapter, the package document, the cover picture).
inline constexpr qint64 MaxEpubPartBytes = 32LL * 1024 * 1024;
// Largest cover picture decoded, in pixels.
inline constexpr qint64 MaxCoverPixels = 40'000'000;
// Text kept of one file for the index; a longer book is indexed up to here.
inline constexpr qsizetype MaxTextChars = 20'000'000;

} // namespace ebooks
