#pragma once
#include <QStringList>
#include <functional>

class QObject;
class QWidget;

namespace ebooks {
struct Metadata;

// Fills those of the book editor's fields under `editor` that are empty (after blanks are trimmed)
// from a file's details: author RzEdit3, publisher RzEdit2, summary RzRichEdit1. Text the user
// typed is never replaced, and nothing is saved: the user still presses 保存.
void fillEmptyDetails(QWidget *editor, const Metadata &metadata);

// The details of the e-books among `paths`, the first file that names a field giving it.
// The files are looked into on a thread of its own (see inspect()); `take` gets the details
// afterwards on the receiver's thread, unless the receiver is gone by then. Nothing when no file
// is an e-book.
void readDetails(QObject *receiver, const QStringList &paths, std::function<void(const Metadata &)> take);

} // namespace ebooks
