#include "attachments/AttachProgress.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>

AttachProgress::AttachProgress(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("attachProgress"));
}

AttachProgress::~AttachProgress() { delete m_dialog; }

void AttachProgress::begin(int count)
{
    m_count = count;
    m_cancelled = false;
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
    m_dialog->setRange(0, count);
    connect(m_dialog.data(), &QProgressDialog::canceled, this, &AttachProgress::cancel);
}

bool AttachProgress::step(int index, const QString &fileName)
{
    Q_EMIT fileStarting(index, m_count);
    if (m_dialog && !m_cancelled) {
        m_dialog->setLabelText(
            QStringLiteral("正在添加附件 %1 / %2：%3").arg(index + 1).arg(m_count).arg(fileName));
        m_dialog->setValue(index);
    }
    processEvents();
    return !m_cancelled;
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
