/*
 * Compacts the database from the window. The checks and the closing of the connection run on the
 * calling thread, then the rebuild runs on a worker thread behind a cancellable progress window.
 * The lists are read again and the outcome is reported. The indexer's pause covers the whole run
 * and is released before any message appears.
 */
#include "maintenance/CompactionWindow.h"
#include "ebooks/FullTextIndexer.h"
#include "maintenance/Compaction.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/JobProgress.h"
#include "widgets/JobProgressWindow.h"

#include <QLocale>
#include <QWidget>
#include <optional>

namespace maintenance {

void compactInWindow(QWidget *parent, FDConnection &connection, const std::function<void()> &reloadShown)
{
    // The full-text indexer keeps off the file until it is rebuilt and opened again.
    std::optional<ebooks::FullTextIndexer::Pause> pause;
    pause.emplace(parent ? ebooks::FullTextIndexer::of(parent->window(), connection) : nullptr);
    const Result<QString> database = prepareCompaction(connection);
    if (!database) {
        pause.reset();
        Dialogs::error(database.error());
        return;
    }
    const QString key = connection.Params.value(QStringLiteral("Password"));
    JobProgress progress;
    std::optional<Result<qint64>> won;
    runWithProgress(parent, QStringLiteral("压缩数据库"), QStringLiteral("正在压缩数据库，请稍候……"),
                    progress, true, [&] { won = rebuildDatabase(*database, key, progress); });
    // This runs even after a failure or a cancel, because prepareCompaction already closed the
    // connection.
    reloadShown(); // the lists were closed with the connection
    pause.reset();
    // `won` is always set here: if `work` throws, runWithProgress throws again before this point.
    if (!won->ok()) {
        if (progress.cancelled())
            Dialogs::showMessage(won->error());
        else
            Dialogs::error(won->error());
        return;
    }
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // The result is clamped at 0 because the file can grow. For example, 10 MB before and 11 MB
    // after gives −1 MB, which is shown as 0.
    Dialogs::showMessage(QStringLiteral("数据库已压缩，腾出了 %1 的磁盘空间。")
                             .arg(chinese.formattedDataSize(qMax<qint64>(0, won->value()))));
}

} // namespace maintenance
