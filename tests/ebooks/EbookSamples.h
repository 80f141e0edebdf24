#pragma once
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Small books made on the spot: PDFs written by Qt's PDF writer with Chinese text in the Noto CJK
// font, EPUBs zipped by QuaZip, FB2s as the XML they are, MOBIs byte by byte.
namespace samples {

// A PDF with one page per text; the first page carries a block of `coverColour` at its top. The
// author and subject, when given, go into the document information (the writer has no field for
// them: its Creator and Producer entries are renamed, keeping every byte offset).
QByteArray pdf(const QStringList &pages, QColor coverColour = Qt::red, const QString &author = {},
               const QString &subject = {});

struct EpubPart {
    QString name;
    QByteArray bytes;
};
// An EPUB of the given parts plus META-INF/container.xml pointing at "OEBPS/content.opf".
QByteArray epub(const QList<EpubPart> &parts);
// A package document: metadata elements (already XML), manifest items and the spine's ids.
QByteArray opf(const QString &metadata, const QString &manifest, const QStringList &spine);
QByteArray xhtml(const QString &bodyText);
QByteArray png(QColor colour, int width = 60, int height = 80);

// A FictionBook 2 document: one author, the publisher, the annotation, one chapter of `bodyText`,
// `coverPicture` (PNG bytes) as its cover page unless empty, and its title.
QByteArray fb2(const QString &author, const QString &publisher, const QString &annotation,
               const QString &bodyText, const QByteArray &coverPicture = {},
               const QString &title = QStringLiteral("书名"));

// A MOBI book (version 6, UTF-8) written byte by byte: record 0 is the PalmDOC header, the MOBI
// header, the EXTH details (author, publisher, description, cover) and `title` as the full name;
// record 1 the `html` text, uncompressed; record 2 the `cover` picture, named by EXTH 201.
QByteArray mobi(const QString &html, const QString &title, const QString &author, const QString &publisher,
                const QString &summary, const QByteArray &cover);

bool write(const QString &path, const QByteArray &bytes);

} // namespace samples
