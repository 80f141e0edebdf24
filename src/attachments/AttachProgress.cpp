#include "attachments/AttachProgress.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <exception>
#include <thread>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// While the worker runs, the user's input reaches only the progress dialog: a click or a key on the
// window would start another command in the middle of this one.
class InputHold : public QObject {
public:
    explicit InputHold(QPointer<QProgressDialog> dialog) : m_dialog(std::move(dialog))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            if (!watched->isWidgetType())
                return event->type() == QEvent::Shortcut; // window-level input reaches its widget next
            auto *widget = static_cast<QWidget *>(watched);
            return !(m_dialog && (widget == m_dialog || m_dialog->isAncestorOf(widget)));
        }
        default:
            return false;
        }
    }

private:
    QPointer<QProgressDialog> m_dialog;
};

// The worker gives way to the window's thread: on a busy machine a worker of equal rank keeps the
// window's timers and repaints waiting in the run queue for a hundred milliseconds and more. Linux
// ranks each thread on its own; on an idle processor the work runs as fast as before.
void yieldToTheWindow()
{
#ifdef Q_OS_LINUX
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
}

QString sizeText(qint64 bytes)
{
    return QLocale(QLocale::Chinese, QLocale::China)
        .formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

AttachProgress::AttachProgress(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("attachProgress"));
}

AttachProgress::~AttachProgress() { delete m_dialog; }

void AttachProgress::begin(int count)
{
    m_count = count;
    m_cancelled = false;
    m_since.start();
    delete m_dialog;
    m_dialog = new QProgressDialog(m_window);
    m_dialog->setObjectName(QStringLiteral("attachProgressDialog"));
    m_dialog->setWindowTitle(Dialogs::applicationTitle());
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setCancelButtonText(QStringLiteral("取消"));
    m_dialog->setMinimumDuration(ShowAfterMs);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumWidth(360);
    m_dialog->setRange(0, 1000);
    connect(m_dialog.data(), &QProgressDialog::canceled, this, &AttachProgress::cancel);
}

bool AttachProgress::step(int index, const QString &fileName)
{
    Q_EMIT fileStarting(index, m_count);
    m_label = m_count > 1
                  ? QStringLiteral("正在添加附件 %1 / %2：%3").arg(index + 1).arg(m_count).arg(fileName)
                  : QStringLiteral("正在添加附件：%1").arg(fileName);
    m_total = 0;
    m_done = 0;
    showProgress();
    processEvents();
    return !m_cancelled;
}

void AttachProgress::run(qint64 total, const Work &work)
{
    m_total = total;
    m_done = 0;
    std::atomic<bool> finished = false;
    std::exception_ptr thrown;
    QEventLoop loop;
    InputHold hold(m_dialog);
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, &AttachProgress::showProgress);
    poll.start(50);
    std::thread worker([&] {
        yieldToTheWindow();
        try {
            work([this](qint64 done) {
                m_done = done;
                Q_EMIT chunkDone(done);
                return !m_cancelled;
            });
        } catch (...) {
            thrown = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    showProgress();
    if (!finished)
        loop.exec();
    if (!finished)
        m_cancelled = true; // the program is quitting: stop at the next chunk
    worker.join();
    if (thrown)
        std::rethrow_exception(thrown);
}

void AttachProgress::showProgress()
{
    if (!m_dialog || m_cancelled)
        return;
    QString text = m_label;
    if (m_total > 0)
        text += QStringLiteral("\n%1 / %2").arg(sizeText(m_done), sizeText(m_total));
    m_dialog->setLabelText(text);
    if (!m_dialog->isVisible() && m_since.elapsed() >= ShowAfterMs)
        m_dialog->show();
    m_dialog->setValue(m_total > 0 ? int(m_done * 1000 / m_total) : 0);
}

void AttachProgress::end() { delete m_dialog; }

void AttachProgress::cancel() { m_cancelled = true; }

void AttachProgress::processEvents()
{
    // Input waits while the dialog is hidden: a click on the window must not start a second command
    // in the middle of this one. Once shown, the modal dialog keeps the window's input away itself.
    if (m_dialog && m_dialog->isVisible())
        QCoreApplication::processEvents();
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
