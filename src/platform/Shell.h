#pragma once
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QUrl>

// The desktop: open an address or a file with its associated program, a file type's icon, the beep.
// Tests install a Shell::Recorder, which records instead of acting.
namespace Shell {

struct Recorder {
    Recorder();
    ~Recorder();
    QList<QUrl> opened; // addresses and files, in order
    int beeps = 0;
};

void open(const QUrl &address);
void openFile(const QString &path);
QIcon fileTypeIcon(const QString &path); // with a built-in fallback where the desktop has no theme
void beep();

} // namespace Shell
