#include "platform/Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStyle>

namespace Shell {
namespace {
Recorder *g_recorder = nullptr;
}

Recorder::Recorder() { g_recorder = this; }
Recorder::~Recorder()
{
    if (g_recorder == this)
        g_recorder = nullptr;
}

void open(const QUrl &address)
{
    if (g_recorder) {
        g_recorder->opened.append(address);
        return;
    }
    QDesktopServices::openUrl(address); // the result is not reported, as for any shell open
}

void openFile(const QString &path) { open(QUrl::fromLocalFile(path)); }

QIcon fileTypeIcon(const QString &path)
{
    QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    if (icon.isNull() || icon.availableSizes().isEmpty())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

void beep()
{
    if (g_recorder) {
        ++g_recorder->beeps;
        return;
    }
    QApplication::beep();
}

} // namespace Shell
