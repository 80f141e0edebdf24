/*
 * Runs a job on a worker thread while the calling thread keeps processing events, and opens a
 * modal progress window only when the job outlasts progressWindowDelayMs. A 30 ms timer watches a
 * done flag and the shared JobProgress. A first event loop excludes user input until the window
 * opens; after that a second loop runs with input that the modal window restricts. An exception
 * from the job is rethrown in the caller after the thread is joined and the window deleted.
 */
#include "widgets/JobProgressWindow.h"
#include "platform/JobProgress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

namespace maintenance {
namespace {

QString sizeText(qint64 bytes) { return QLocale(QLocale::Chinese, QLocale::China).formattedDataSize(bytes); }

QProgressDialog *openWindow(QWidget *parent, const QString &title, bool cancellable, JobProgress &progress)
{
    auto *dialog = new QProgressDialog(parent);
    dialog->setObjectName(QStringLiteral("jobProgress"));
    dialog->setWindowTitle(title);
    // No auto close or reset: reaching the maximum leaves the window up until runWithProgress
    // deletes it.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // Shown at once, since the delay is already counted by the caller.
    dialog->setMinimumDuration(0);
    dialog->setMinimumWidth(380);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (cancellable) {
        dialog->setCancelButtonText(QStringLiteral("取消"));
        // Cancelling only asks the JobProgress to stop; the work ends when it checks.
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, [dialog, &progress] {
            progress.cancel();
            dialog->setLabelText(QStringLiteral("正在取消……"));
        });
    } else {
        dialog->setCancelButton(nullptr);
    }
    dialog->show();
    return dialog;
}

void showProgress(QProgressDialog *dialog, const QString &openedWith, const JobProgress &progress)
{
    // After a cancel, the "正在取消……" text stays instead of being overwritten.
    if (progress.cancelled())
        return;
    const QString named = progress.label();
    const QString &label = named.isEmpty() ? openedWith : named;
    const qint64 total = progress.total();
    if (total <= 0) {
        // An unknown total gives a busy indicator.
        dialog->setRange(0, 0);
        dialog->setLabelText(label);
        return;
    }
    // Per mille of the total, clamped: 250 of 1000 bytes gives 250; done beyond the total stays at
    // 1000.
    const qint64 done = qMin(progress.done(), total);
    dialog->setRange(0, 1000);
    dialog->setValue(int(done * 1000 / total));
    dialog->setLabelText(label + QStringLiteral("\n已完成 %1 / %2").arg(sizeText(done), sizeText(total)));
}

} // namespace

void runWithProgress(QWidget *parent, const QString &title, const QString &label, JobProgress &progress,
                     bool cancellable, const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    // The captures are by reference, which holds because the thread is joined before return.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });

    QElapsedTimer started;
    started.start();
    QPointer<QProgressDialog> dialog;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done) {
            loop.quit();
            return;
        }
        if (!dialog && started.elapsed() >= progressWindowDelayMs) {
            dialog = openWindow(parent, title, cancellable, progress);
            // Leaving the first loop lets the second one run with user input.
            loop.quit(); // from now on the modal window keeps input away from the others
        }
        if (dialog)
            showProgress(dialog, label, progress);
    });
    poll.start(30);
    // Until the window shows, the events go on without the user's input.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Work that finished before the window opened skips the second loop.
    if (!done)
        loop.exec();
    poll.stop();
    worker.join();
    // The QPointer is null when no window was opened.
    delete dialog;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace maintenance
