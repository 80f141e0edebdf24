#pragma once
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

// The readable text of a PDF, an EPUB (its XHTML chapters in reading order) or a plain text file,
// for the full-text index. Other files have none (a failure). At most `MaxTextChars` are kept.
namespace ebooks {

Result<QString> text(const QString &path);
// The same from the stored bytes of a file named `fileName`.
Result<QString> textOf(const QByteArray &bytes, const QString &fileName);

// The text of one XHTML chapter, without markup, scripts and styles.
QString xhtmlText(const QByteArray &xhtml);

} // namespace ebooks
