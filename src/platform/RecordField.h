#pragma once
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>

// One column of a record as its editor shows it. Each record (book, author, account) has one table
// of these; the editor's layout, its filling and reading, and the store's load and save all follow
// that table, so a column is added or moved in one place.
struct RecordField {
    enum class Kind {
        Line,     // one line of text
        Text,     // several lines of plain text
        Password, // one line, never shown
        Date,     // a date picker
        Number,   // one line holding a number, "." as decimal separator
    };
    const char *column;     // the database column
    const char *objectName; // the editor's control
    const char16_t *caption;
    QRect box; // the control's place in the editor
    Kind kind;
    bool captionCentred = false; // level with the middle of a tall control instead of its first line
};

// The values of one record by database column: QString for text, QDate for dates, double for numbers.
using Record = QHash<QString, QVariant>;

inline QString captionOf(const RecordField &field) { return QString::fromUtf16(field.caption); }

// The columns of `fields`, for a select list: "mingchen,fuzheren,...".
inline QString columnList(const QList<RecordField> &fields)
{
    QStringList columns;
    for (const RecordField &field : fields)
        columns.append(QLatin1String(field.column));
    return columns.join(u',');
}
