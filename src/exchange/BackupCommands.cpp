#include "exchange/BackupCommands.h"
#include "exchange/Backup.h"
#include "maintenance/CompactionWindow.h"
#include "maintenance/JobProgress.h"
#include "maintenance/JobProgressWindow.h"
#include "platform/Dialogs.h"

#include <QFileInfo>

namespace {

// Runs the long steps of a backup or a restore on a worker thread, their progress shown over the
// window. Cancelling is safe throughout: until the very end nothing but a temporary file changed.
exchange::RunLong inBackground(QWidget *window, const QString &title, const QString &label,
                               JobProgress &progress)
{
    return [window, title, label, &progress](const std::function<void()> &step) {
        maintenance::runWithProgress(window, title, label, progress, true, step);
    };
}

// A cancel is the user's own choice, told plainly; anything else is an error.
void showFailure(const QString &text, const JobProgress &progress)
{
    if (progress.cancelled())
        Dialogs::showMessage(text);
    else
        Dialogs::error(text);
}

} // namespace

BackupCommands::BackupCommands(QWidget *window, const PageContext &context, QString backupPath,
                               DatabaseKey::Ask askPassword, std::function<void()> reloadShown)
    : m_window(window), m_context(context), m_backupPath(std::move(backupPath)),
      m_askPassword(std::move(askPassword)), m_reloadShown(std::move(reloadShown))
{
}

void BackupCommands::backup()
{
    m_context.requireRight("beifen");
    JobProgress progress;
    const Result<void> made = exchange::makeBackup(
        m_context.connection, m_backupPath, &progress,
        inBackground(m_window, QStringLiteral("备份"), QStringLiteral("正在备份数据库……"), progress));
    if (!made) {
        showFailure(made.error(), progress);
        return;
    }
    Dialogs::showMessage(QStringLiteral("备份文件文件为：Zendok.bak 已经生成！"));
}

void BackupCommands::restore()
{
    m_context.requireRight("huifu");
    JobProgress progress;
    // A backup made under another database password is restored with that password, asked for.
    const Result<QString> kept = exchange::restoreBackup(
        m_context.connection, m_backupPath, m_askPassword, &progress,
        inBackground(m_window, QStringLiteral("恢复备份"), QStringLiteral("正在恢复备份……"), progress));
    if (!kept) {
        showFailure(kept.error(), progress);
        return;
    }
    // Nothing on screen may go on showing the replaced database.
    m_reloadShown();
    QString message = QStringLiteral("备份文件已经恢复，请重新登录！");
    if (!kept->isEmpty())
        message += QStringLiteral("\n恢复前的数据库已保存为：") + QFileInfo(*kept).fileName();
    Dialogs::showMessage(message);
}

void BackupCommands::compact()
{
    m_context.requireRight("yasuo");
    maintenance::compactInWindow(m_window, m_context.connection, m_reloadShown);
}
