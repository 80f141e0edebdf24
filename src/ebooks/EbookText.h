#pragma once
#include "ebooks/EbookFile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class FDConnection;
class QIODevice;

// The readable text of a PDF, an EPUB (its XHTML chapters in reading order), a MOBI/AZW3, the text
// layer of a DJVU, the bodies of an FB2 or a plain text file, for the full-text index. Other files have none
// (a failure). A hostile file could make a reader loop or take all memory, so the text is read in a child
// process as the covers are (the same program and walls, EbookInspect.h, a process of its own), under a limit
// of time, memory and length per file: a file that passes one is read as far as it got, and says which limit
// cut it.
namespace ebooks {

inline constexpr int TextTimeoutMs = 60'000;

// The limits of one file's reading in the child: its time and the length of text kept (besides
// the child's memory and processor time, EbookInspect.h). A test lowers them.
struct TextLimits {
    int timeoutMs = TextTimeoutMs;
    qsizetype maxChars = MaxTextChars;
};
void setTextLimits(const TextLimits &limits);
// The process id of the child reading text, 0 when none runs.
qint64 textChildProcessId();

struct Text {
    QString body;
    QString cut; // why the text ends before the file does; empty when it is whole
};

// The text of the open file `fd` named `fileName`, read in the child as the kind its content or
// else its name says (readingKind). `stopped`, asked several times a second, ends the reading at
// once (a cancelled failure).
Result<Text> text(int fd, const QString &fileName, const std::function<bool()> &stopped = {});
// The same of the file at `path`.
Result<Text> text(const QString &path);

// The stored attachment `attachmentId` copied into an anonymous file in memory, which the child
// reads through its descriptor: the child may open no file, and the catalogue stays closed to it.
// The copy goes a block at a time; -1 with `error` set when it could not be made or `stopped` said
// to stop. The caller closes the descriptor.
int memoryCopy(FDConnection &connection, qint64 attachmentId, const QString &fileName,
               const std::function<bool()> &stopped, QString *error);

// In this process, unbounded: what the child runs. The text of an open `device` (a file of kind
// `kind`) goes to `sink` a page, a chapter or a block at a time, until the end or until `sink`
// returns false.
using TextSink = std::function<bool(const QString &)>;
Result<void> streamTextHere(std::unique_ptr<QIODevice> device, Kind kind, const TextSink &sink);

// The text of a plain text file read block by block from the start of `device`, so memory
// follows the text kept, not the file: the encoding by the rules of comma-separated files (a
// byte-order mark, else UTF-8 when all of it is valid UTF-8, else GB18030), a character cut by a
// block's border read whole. The same text as the file decoded in one piece.
inline constexpr qint64 TextBlockBytes = 1024 * 1024;
Result<QString> plainText(QIODevice &device, qint64 blockBytes = TextBlockBytes);

// The text of one XHTML chapter, without markup, scripts and styles.
QString xhtmlText(const QByteArray &xhtml);

// The child's side of a text request: the answer's parts and last frame written to `out`, at
// most `maxChars` of text of the file `fd` read as `kind`. The descriptor is closed.
bool serveText(int out, int fd, Kind kind, qsizetype maxChars);

} // namespace ebooks
