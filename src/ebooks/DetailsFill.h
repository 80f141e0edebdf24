#pragma once
#include <QStringList>

class QWidget;

namespace ebooks {
struct Metadata;

// Fills those of the book editor's fields under `editor` that are empty (after blanks are trimmed)
// from a file's details: author RzEdit3, publisher RzEdit2, summary RzRichEdit1. Text the user
// typed is never replaced, and nothing is saved: the user still presses 保存.
void fillEmptyDetails(QWidget *editor, const Metadata &metadata);

// The same from the details of the e-books among `paths`, the first file that names a
// field giving it. The files are looked into on a thread of its own (see inspect()); the fields are
// filled afterwards on the editor's thread, unless the editor is gone by then.
void fillEmptyDetailsFrom(QWidget *editor, const QStringList &paths);

} // namespace ebooks
