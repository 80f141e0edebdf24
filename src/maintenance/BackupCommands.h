#pragma once
#include "platform/PageContext.h"
#include "security/DatabaseKey.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

struct ExchangeActions;
struct MaintenanceActions;

// The commands of the menu 数据备份: 备份 (beifen), 恢复备份 (huifu), 压缩数据库 (yasuo) and
// 重建全文索引 (suoyin). Each checks its right, runs its long work on a worker thread with its
// progress shown over the window (the index is built by the window's full-text indexer in the
// background), and tells the user how it went. A child of the window it serves (backupCommands).
class BackupCommands : public QObject {
    Q_OBJECT
public:
    // `reloadShown` reads the tree and the lists on screen again after the database file was
    // replaced or reopened; `logOut` ends the session after a restore: the accounts and rights of
    // the replaced catalogue no longer hold, so the user logs in again, and what it is given runs
    // once the next login succeeded.
    using LogOut = std::function<void(std::function<void()> afterNextLogin)>;
    BackupCommands(QWidget *window, const PageContext &context, QString backupPath,
                   DatabaseKey::Ask askPassword, std::function<void()> reloadShown, LogOut logOut = {});

    // Runs the commands by their actions of the window.
    void connectActions(const ExchangeActions &exchange, const MaintenanceActions &maintenance);

    void backup();
    void restore();
    void compact();
    void rebuildFullText();

private:
    QPointer<QWidget> m_window;
    PageContext m_context;
    QString m_backupPath;
    DatabaseKey::Ask m_askPassword;
    std::function<void()> m_reloadShown;
    LogOut m_logOut;
};
