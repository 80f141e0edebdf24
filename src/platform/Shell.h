#pragma once
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

// The desktop: open an address or a file with its associated program, a file type's icon, the beep.
// Tests install a Shell::Recorder, which records instead of acting.
namespace Shell {

struct Recorder {
    Recorder();
    ~Recorder();
    QList<QUrl> opened;       // addresses and files, in order
    QStringList noProgramFor; // file name endings (".xyz") the desktop is taken to have no program for
    int beeps = 0;
};

void open(const QUrl &address);
// Opens the file with the program the desktop associates with its type. `noProgram` runs when the
// desktop has none for it or could not start it; that may be known only later, from the event loop.
void openFile(const QString &path, const std::function<void()> &noProgram = {});
QIcon fileTypeIcon(const QString &path); // with a built-in fallback where the desktop has no theme
void beep();

} // namespace Shell
