#pragma once
#include <QString>

class QLabel;
class QWidget;

// The small label in each editor that tells whether the next 保存 changes a loaded record
// ("正在修改：" and what was loaded) or adds a new one ("新建").
namespace EditorState {

// The editor places it (EditorGrid).
QLabel *create(QWidget *editor, const char *name);
// A text too long for the label's room ends in "…" on screen; the tooltip always has it whole.
void show(QLabel *label, bool loaded, const QString &loadedRecord);

}
