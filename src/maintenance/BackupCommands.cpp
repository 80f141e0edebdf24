#include "maintenance/BackupCommands.h"
#include "ebooks/FullTextIndex.h"
#include "ebooks/FullTextIndexer.h"
#include "exchange/Backup.h"
#include "exchange/ExchangeActions.h"
#include "maintenance/CompactionWindow.h"
#include "maintenance/MaintenanceActions.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/Guard.h"
#include "platform/JobProgress.h"
#include "security/DatabaseKey.h"
#include "widgets/JobProgressWindow.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <optional>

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
                               DatabaseKey::Ask askPassword, std::function<void()> reloadShown, LogOut logOut)
    : QObject(window), m_window(window), m_context(context), m_backupPath(std::move(backupPath)),
      m_askPassword(std::move(askPassword)), m_reloadShown(std::move(reloadShown)),
      m_logOut(std::move(logOut))
{
    setObjectName(QStringLiteral("backupCommands"));
}

void BackupCommands::connectActions(const ExchangeActions &exchange, const MaintenanceActions &maintenance)
{
    const std::pair<QAction *, void (BackupCommands::*)()> commands[] = {
        {exchange.backup, &BackupCommands::backup},
        {exchange.restore, &BackupCommands::restore},
        {maintenance.compact, &BackupCommands::compact},
        {maintenance.rebuildFullText, &BackupCommands::rebuildFullText},
    };
    // The handler is captured through a copy: clang before 16 cannot capture a structured binding.
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this, guarded([this, run = handler] { (this->*run)(); }));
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
    // The whole catalogue is replaced: asked first, naming the backup and when it was made. Without
    // a backup there is nothing to ask; the restore says so.
    const QFileInfo backup(m_backupPath);
    if (backup.exists()) {
        const QString question =
            QStringLiteral("恢复备份将用备份文件“%1”（备份于 %2）替换当前的全部数据，"
                           "备份之后所做的修改将不再存在。\n确定要恢复吗？")
                .arg(backup.fileName(), backup.lastModified().toString(QStringLiteral("yyyy/M/d HH:mm:ss")));
        if (Dialogs::messageBox(question, QStringLiteral("提示"), Dialogs::Icon::Question,
                                Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
            return;
    }
    JobProgress progress;
    ebooks::FullTextIndexer *indexer =
        m_window ? ebooks::FullTextIndexer::of(m_window->window(), m_context.connection) : nullptr;
    std::optional<ebooks::FullTextIndexer::Pause> pause;
    pause.emplace(indexer); // nothing of the old file is stored into the new one
    const QString replacedKey = m_context.connection.Params.value(QStringLiteral("Password"));
    // A backup made under another database password is restored with that password, asked for.
    const Result<QString> kept = exchange::restoreBackup(
        m_context.connection, m_backupPath, m_askPassword, &progress,
        inBackground(m_window, QStringLiteral("恢复备份"), QStringLiteral("正在恢复备份……"), progress));
    pause.reset();
    if (!kept) {
        showFailure(kept.error(), progress);
        return;
    }
    // Nothing on screen may go on showing the replaced database.
    m_reloadShown();
    // The restored file's index is checked against its attachments (made or built again when it
    // is missing or stale) and what it lacks is indexed.
    if (indexer)
        indexer->schedule();
    QString message = QStringLiteral("备份文件已经恢复，请重新登录！");
    if (!kept->isEmpty())
        message += QStringLiteral("\n恢复前的数据库已保存为：") + QFileInfo(*kept).fileName();
    const QString restoredKey = m_context.connection.Params.value(QStringLiteral("Password"));
    std::function<void()> afterNextLogin;
    if (restoredKey == replacedKey) {
        Dialogs::showMessage(message);
    } else {
        // The restored file keeps the password it had when it was backed up: the user learns it
        // now, not at the next start, and may set the password they meant to have once logged in
        // to the restored catalogue (its accounts decide who may).
        const bool hasNone = restoredKey == DatabaseKey::builtInKey();
        message += hasNone ? QStringLiteral("\n\n注意：恢复的数据库没有设置数据库密码（恢复前的数据库有），"
                                            "拿到数据库文件的人都能打开它。")
                           : QStringLiteral("\n\n注意：恢复的数据库使用备份时的数据库密码，与恢复前的不同，"
                                            "下次启动时要输入备份时的密码。");
        message += QStringLiteral("\n重新登录后现在设置数据库密码吗？");
        if (Dialogs::messageBox(message, Dialogs::applicationTitle(), Dialogs::Icon::Question,
                                Dialogs::Yes | Dialogs::No) == Dialogs::Yes)
            afterNextLogin = [window = m_window] {
                if (!window)
                    return;
                if (auto *item = window->window()->findChild<QAction *>(QStringLiteral("dbmima")))
                    item->trigger();
            };
    }
    if (m_logOut)
        m_logOut(std::move(afterNextLogin)); // as the message says
}

void BackupCommands::rebuildFullText()
{
    m_context.requireRight("suoyin");
    if (!m_window)
        return;
    ebooks::FullTextIndexer *indexer = ebooks::FullTextIndexer::of(m_window->window(), m_context.connection);
    if (indexer->rebuilding()) {
        Dialogs::showMessage(QStringLiteral("全文索引正在重建，完成后会告诉您。"));
        return;
    }
    FDConnection &connection = m_context.connection;
    QObject::connect(
        indexer, &ebooks::FullTextIndexer::rebuilt, m_window,
        [&connection] {
            runGuarded([&connection] {
                const int files = !ebooks::FullTextIndex::exists(connection)
                                      ? 0
                                      : connection
                                            .ExecSQLScalar(QStringLiteral(
                                                "select count(*) from fulltext_files where indexed = 1"))
                                            .toInt();
                QString message = QStringLiteral("全文索引已经重建：%1 个文件的正文可以查找。").arg(files);
                const qsizetype cut = ebooks::FullTextIndex(connection).cutShort().size();
                if (cut > 0)
                    message += QStringLiteral("\n其中 %1 个文件太大或无法读完，只收录了部分正文"
                                              "（鼠标停在附件上可以看到原因）。")
                                   .arg(cut);
                Dialogs::showMessage(message);
            });
        },
        Qt::SingleShotConnection);
    indexer->rebuild();
    Dialogs::showMessage(QStringLiteral("全文索引正在后台重建，完成后会告诉您。"));
}

void BackupCommands::compact()
{
    m_context.requireRight("yasuo");
    maintenance::compactInWindow(m_window, m_context.connection, m_reloadShown);
}
