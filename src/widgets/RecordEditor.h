#pragma once
#include "platform/RecordField.h"
#include "widgets/EditorPlacement.h"

class QWidget;

// An editor made from a record's table of fields: one control per field in the grid cell of its
// design box, each with its caption to the left, found again by the field's object name.
namespace RecordEditor {

// `more`: the boxes of the controls the page adds itself (a save button, options), placed through
// the grid returned.
EditorGrid build(QWidget *editor, const QList<RecordField> &fields, const QList<QRect> &more = {});
// Tab order by design place: row by row, left to right, then `last`.
void orderTabsByPlace(QWidget *editor, const QList<RecordField> &fields, QWidget *last);
// A password control is emptied: a stored password is never shown.
void fill(QWidget *editor, const QList<RecordField> &fields, const Record &record);
// What the controls hold; a number that cannot be read is a DataError naming its field.
Record read(const QWidget *editor, const QList<RecordField> &fields);
QWidget *control(const QWidget *editor, const RecordField &field);

}
