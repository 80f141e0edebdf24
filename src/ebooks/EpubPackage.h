#pragma once
#include "ebooks/EbookFile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QStringList>
#include <memory>

class QIODevice;
class QuaZip;

namespace ebooks {

// An EPUB: a zip whose META-INF/container.xml names the package document (OPF), which lists the
// book's details, its parts (manifest), their reading order (spine) and its cover picture. Every
// part name is resolved inside the archive: a reference that climbs out of it ("../") is refused.
class EpubPackage {
public:
    ~EpubPackage();
    EpubPackage(EpubPackage &&) noexcept;

    // Opens and reads the package document of a file, or of the bytes of one.
    static Result<EpubPackage> open(const QString &path);
    static Result<EpubPackage> openBytes(const QByteArray &bytes);
    // ... or of a device (opened or not yet), which the package keeps.
    static Result<EpubPackage> openDevice(std::unique_ptr<QIODevice> device);

    const Metadata &metadata() const { return m_metadata; }
    // The cover picture's part name; empty when the package names none (or one outside the archive).
    const QString &coverPart() const { return m_coverPart; }
    // The text parts (XHTML) in reading order.
    const QStringList &textParts() const { return m_textParts; }
    // The table of contents: the navigation document (EPUB 3) or else the NCX (EPUB 2); empty
    // when the package names neither.
    const QString &tocPart() const { return m_tocPart; }
    bool tocIsNcx() const { return m_tocIsNcx; }

    // One part's bytes, refused above `maxBytes` before anything is inflated.
    Result<QByteArray> read(const QString &part, qint64 maxBytes = MaxEpubPartBytes);

    // The cover picture, decoded at most to `MaxCoverPixels`; a failure says why there is none.
    Result<QImage> cover();

    // A reference from a part in `folder` ("OEBPS/"), resolved to a part name; empty when it
    // points outside the archive.
    static QString resolve(const QString &folder, const QString &href);

private:
    EpubPackage();
    Result<void> load();

    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<QuaZip> m_zip;
    Metadata m_metadata;
    QString m_coverPart;
    QStringList m_textParts;
    QString m_tocPart;
    bool m_tocIsNcx = false;
};

} // namespace ebooks
