#pragma once
#include "ebooks/EbookFile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <memory>

class QIODevice;

// Covers and details of e-books (PDF, EPUB, MOBI/AZW3, DJVU, FB2). A hostile file could make a renderer loop
// or take all memory, so the look inside runs in a child process of our own program ("--render-cover") with a
// memory and processor limit that the kernel enforces, and the parent gives up after a time limit
// and kills it. A thread could be neither stopped nor limited; a crash or a hang of the child is
// only a missing cover, and the next file gets a fresh child. The child stays for further files
// (its start costs more than a cover), receiving each file open on its input and answering on its
// output; it is walled in (ChildSandbox.h) so that a file that takes it over reaches nothing else.
// The text for the index is read by the same program (EbookText.h).
// Callers wait for the child: call these off the user-interface thread.
namespace ebooks {

inline constexpr int InspectTimeoutMs = 20'000;
inline constexpr qint64 InspectMemoryBytes = 1'024LL * 1024 * 1024;
inline constexpr int InspectProcessorSeconds = 30;

// The look inside, in a child process, reading the file as the kind its content or else its name
// says (readingKind), or as `kind` when the caller knows it. Files of a kind without a cover
// (hasCover) are a failure.
Result<Inspection> inspect(const QString &path, int timeoutMs = InspectTimeoutMs);
Result<Inspection> inspect(const QString &path, Kind kind, int timeoutMs = InspectTimeoutMs);
Result<QImage> cover(const QString &path);
Result<Metadata> metadata(const QString &path);

// The same of an open file of kind `kind` in this process, unbounded: what the child runs.
Result<Inspection> inspectHere(std::unique_ptr<QIODevice> device, Kind kind);

// The strip's preview of a cover: icon-file bytes of the cover fitted into CoverWidth x
// CoverHeight, as the strip reads the preview of every file that is not a "jpg" picture.
QByteArray coverPreview(const QImage &cover);

// The preview of an e-book attached: its cover's, or empty when the file is of another kind or
// has no cover that can be read (the file then keeps its type's icon).
QByteArray coverPreviewOf(const QString &path);

// The program run as the child: this program itself unless set (a test or the benchmark names
// the program that handles the child's arguments).
void setInspectProgram(const QString &program);

// Starts the child ahead, where a file is likely to come (the book page shown): returns at once.
void startInspecting();
// The running child's process id, 0 when none runs.
qint64 inspectChildProcessId();

// For the program's entry: whether these are the child's arguments, and the child's whole run.
bool isInspectChild(int argc, char **argv);
int runInspectChild(int argc, char **argv);

} // namespace ebooks
