#pragma once
#include "ebooks/EbookFile.h"
#include "platform/Result.h"

#include <QString>

class QIODevice;

// FictionBook 2 files: one XML document whose <description> names the book (title-info: authors,
// annotation, the cover page's picture; publish-info: publisher), whose <body> elements hold the
// text and whose <binary> elements hold the pictures in base64. The document is read once, start
// to end, as a stream of tokens: nesting of any depth costs no stack, and nothing is kept but the
// details, the text up to `MaxTextChars` and the cover picture's bytes (at most `MaxEpubPartBytes`).
namespace ebooks::fb2 {

// The cover and details; the cover is null when the book has none that can be read.
Result<Inspection> inspect(const QString &path);
Result<Inspection> inspect(QIODevice &device);

// The text of the bodies, a paragraph a line.
Result<QString> text(const QString &path);
Result<QString> text(QIODevice &device);

} // namespace ebooks::fb2
