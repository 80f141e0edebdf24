/*
 * Shows import progress lazily. step, called for each row through callback, does nothing for the
 * first 500 ms, then opens a modal busy dialog with no cancel button. After that it refreshes the
 * label and processes events at most every 100 ms. close, also run by the destructor, deletes the
 * dialog. The QPointer fields go null if their widgets are destroyed elsewhere.
 */
#include "exchange/ImportProgressWindow.h"

#include <QCoreApplication>
#include <utility>

namespace {
constexpr qint64 showAfterMs = 500;
constexpr qint64 updateEveryMs = 100;
}

ImportProgressWindow::ImportProgressWindow(QWidget *parent, QString unit)
    : m_parent(parent), m_unit(std::move(unit))
{
    m_started.start();
}

ImportProgressWindow::~ImportProgressWindow() { close(); }

exchange::ImportProgress ImportProgressWindow::callback()
{
    // The lambda captures this, so it must not run after this object is destroyed.
    return [this](int row) { step(row); };
}

void ImportProgressWindow::step(int row)
{
    if (!m_dialog) {
        if (m_started.elapsed() < showAfterMs)
            return;
        m_dialog = new QProgressDialog(m_parent);
        m_dialog->setObjectName(QStringLiteral("importProgress"));
        m_dialog->setWindowTitle(QStringLiteral("导入"));
        m_dialog->setCancelButton(
            nullptr);             // rows are committed together at the end; there is no stopping half-way
        // A range of 0 to 0 turns the bar into a busy indicator.
        m_dialog->setRange(0, 0); // the number of rows is not known before the end
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->show();
    } else if (m_updated.isValid() && m_updated.elapsed() < updateEveryMs) {
        return;
    }
    m_dialog->setLabelText(QStringLiteral("正在导入，已到第 %1 %2……").arg(row).arg(m_unit));
    QCoreApplication::processEvents();
    m_updated.start();
}

void ImportProgressWindow::close()
{
    delete m_dialog;
    m_dialog = nullptr;
}
