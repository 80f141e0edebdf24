#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

// Every message box and file dialog of the program goes through here. Production shows the real
// Qt dialogs; a test installs a Dialogs::Recorder, queues the answers and reads back what was shown.
namespace Dialogs {

enum class Icon { None, Information, Warning, Critical, Question };
enum Button { Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };

struct Shown {
    QString kind; // "message", "box", "error", "open", "openMany", "save", "folder"
    QString caption;
    QString text; // message text, or the file dialog's filter
    Icon icon = Icon::None;
    int buttons = Ok;
};

class Recorder {
public:
    Recorder();
    ~Recorder();
    QList<Shown> shown;
    QList<QVariant> answers; // next answers: a Button for boxes, a path or path list for file dialogs
    QStringList texts() const;
    int count(const QString &text) const;
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
};

QString applicationTitle();

// A plain message with the application's title as caption.
void showMessage(const QString &text);
// A message box with caption, icon and buttons; returns the button pressed.
int messageBox(const QString &text, const QString &caption, Icon icon, int buttons = Ok);
// The application's standard error box.
void error(const QString &text);

QString openFileName(const QString &caption, const QString &filter, const QString &folder = {});
QStringList openFileNames(const QString &caption, const QString &filter, const QString &folder = {});
QString saveFileName(const QString &caption, const QString &filter, const QString &defaultSuffix,
                     const QString &folder = {});

// A folder chosen in the folder dialog, with the state of its check box `optionText` (none when
// empty). A test answers with the path, or with a list of the path and the box's state.
struct FolderChoice {
    QString folder; // empty: the dialog was cancelled
    bool option = false;
};
FolderChoice chooseFolder(const QString &caption, const QString &optionText = {}, bool optionDefault = false,
                          const QString &start = {});

} // namespace Dialogs
