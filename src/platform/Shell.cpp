/*
 * Sends desktop actions to the platform, or, while a Recorder exists, into that recorder instead.
 * Those actions are opening addresses and files, and the beep. The Recorder constructed last is
 * the one that receives; its destructor clears the global only while it is still the current one.
 * On Unix other than macOS, files go to a separate xdg-open process, and its exit status reports a
 * missing program later, from the event loop.
 */
#include "platform/Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>

namespace Shell {
namespace {
Recorder *g_recorder = nullptr;
}

Recorder::Recorder() { g_recorder = this; }
Recorder::~Recorder()
{
    // A Recorder replaced by a later one leaves the pointer alone when it dies, so the later one
    // keeps recording.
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

void openFile(const QString &path, const std::function<void()> &noProgram)
{
    if (g_recorder) {
        g_recorder->opened.append(QUrl::fromLocalFile(path));
        // In a test, noProgram runs at once, inside this call, and once for each listed ending
        // that the path ends with.
        for (const QString &ending : std::as_const(g_recorder->noProgramFor))
            if (path.endsWith(ending, Qt::CaseInsensitive) && noProgram)
                noProgram();
        return;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // xdg-open says by its exit status whether a program took the file (3: no program for the
    // type, 4: the desktop's opener failed); Qt's own call only says whether xdg-open started.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
        // The process is parented to the application so it outlives this call. Either a finished
        // run or a failure to start deletes it.
        auto *process = new QProcess(qApp);
        process->setProgram(xdgOpen);
        process->setArguments({path});
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, process,
                         [process, noProgram](int code, QProcess::ExitStatus status) {
                             process->deleteLater();
                             if (status == QProcess::NormalExit && (code == 3 || code == 4) && noProgram)
                                 noProgram();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, noProgram](QProcess::ProcessError error) {
                             // Other errors, such as a crash, are followed by finished, which
                             // deletes the process; only a failed start never reaches finished.
                             if (error != QProcess::FailedToStart)
                                 return;
                             process->deleteLater();
                             if (noProgram)
                                 noProgram();
                         });
        process->start();
        return;
    }
#endif
    // Elsewhere, or where xdg-open is not found, the only failure that can be seen is openUrl
    // returning false.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)) && noProgram)
        noProgram();
}

QIcon fileTypeIcon(const QString &path)
{
    QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    // A null icon, or one with no sizes (as where no icon theme is installed), gives the style's
    // generic file icon.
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
