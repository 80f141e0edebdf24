#pragma once
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QIODevice;

// The readable text of a PDF, an EPUB (its XHTML chapters in reading order), a MOBI/AZW3, the text
// layer of a DJVU, the bodies of an FB2 or a plain text file, for the full-text index. Other files have none
// (a failure). At most `MaxTextChars` are kept.
namespace ebooks {

Result<QString> text(const QString &path);
// The same from the stored bytes of a file named `fileName`.
Result<QString> textOf(const QByteArray &bytes, const QString &fileName);
// The same from a device not opened yet (a stored value read in place): a .txt and an EPUB are
// read from it as they are needed, as are an FB2 and a DJVU; a PDF and a MOBI are read whole, as
// their libraries take a document.
Result<QString> textOf(std::unique_ptr<QIODevice> device, const QString &fileName);

// The text of a plain text file read block by block from the start of `device`, so memory
// follows the text kept, not the file: the encoding by the rules of comma-separated files (a
// byte-order mark, else UTF-8 when all of it is valid UTF-8, else GB18030), a character cut by a
// block's border read whole. The same text as the file decoded in one piece.
inline constexpr qint64 TextBlockBytes = 1024 * 1024;
Result<QString> plainText(QIODevice &device, qint64 blockBytes = TextBlockBytes);

// The text of one XHTML chapter, without markup, scripts and styles.
QString xhtmlText(const QByteArray &xhtml);

} // namespace ebooks
