#include "security/DatabasePasswordCommand.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/Guard.h"
#include "platform/ScreenFit.h"
#include "security/DatabaseKey.h"
#include "security/DatabaseKeyWindow.h"
#include "security/DatabaseRekey.h"
#include "session/WorkFolder.h"
#include "users/Rights.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <atomic>

namespace {

// The right is read from the database at each use: the account's rights may have been changed
// since the login.
void requireSystemModify(const DatabasePasswordNeeds &needs)
{
    using Rights::Area;
    using Rights::Right;
    const Rights::AccountRights rights = Rights::held(needs.connection, needs.account());
    if (rights.allows(Area::System, Right::Modify))
        return;
    const Right missing = rights.stored(Area::System, Right::View) ? Right::Modify : Right::View;
    throw DataError(QStringLiteral("您没有“%1”的%2权限，此操作没有执行。")
                        .arg(Rights::areaName(Area::System), Rights::rightName(missing)));
}

// Runs the re-encryption in the connection's background task, which holds the connection, and
// waits for it with the events going on, so the windows keep painting; input waits, so no other
// command starts meanwhile. A progress window appears when it takes more than half a second.
class RekeyRun {
public:
    RekeyRun(QWidget *parent, FDConnection &connection, QString key)
        : m_parent(parent), m_connection(connection), m_key(std::move(key))
    {
    }

    // The error's text; empty when the database is under the new key.
    QString run()
    {
        FDConnection &connection = m_connection;
        const QString copy = WorkFolder::path(WorkFolder::startupCopyName());
        connection.runInBackground([this, &connection, copy] {
            try {
                DatabaseRekey::run(connection, m_key, copy, [this](DatabaseRekey::Stage stage, int percent) {
                    m_stage = int(stage);
                    m_percent = percent;
                });
            } catch (const DataError &e) {
                m_error = e.message();
            } catch (const std::exception &e) {
                m_error = QString::fromLocal8Bit(e.what());
            }
            m_done = true;
        });
        QElapsedTimer started;
        started.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_done) {
                loop.quit();
                return;
            }
            if (!m_dialog && started.elapsed() >= showAfterMs)
                openDialog();
            if (m_dialog)
                showProgress();
        });
        poll.start(50);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        connection.waitForBackgroundTask();
        delete m_dialog;
        return m_error;
    }

private:
    static constexpr qint64 showAfterMs = 500;

    void openDialog()
    {
        m_dialog = new QProgressDialog(m_parent);
        m_dialog->setObjectName(QStringLiteral("dbkeyProgress"));
        m_dialog->setWindowTitle(QStringLiteral("数据库密码"));
        m_dialog->setCancelButton(
            nullptr); // the new file replaces the old one at once at the end; until then nothing changed
        m_dialog->setRange(0, 100);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setMinimumWidth(360);
        m_dialog->show();
    }

    void showProgress()
    {
        switch (DatabaseRekey::Stage(m_stage.load())) {
        case DatabaseRekey::Stage::Encrypting:
            m_dialog->setLabelText(QStringLiteral("正在用新密码重新加密数据库……"));
            break;
        case DatabaseRekey::Stage::CopyingStartupCopy:
            m_dialog->setLabelText(QStringLiteral("正在用新密码生成启动副本 Zendok.tmp……"));
            break;
        case DatabaseRekey::Stage::Replacing:
            m_dialog->setLabelText(QStringLiteral("正在换上新加密的数据库……"));
            break;
        }
        m_dialog->setValue(m_percent);
    }

    QPointer<QWidget> m_parent;
    FDConnection &m_connection;
    const QString m_key;
    QPointer<QProgressDialog> m_dialog;
    std::atomic<int> m_stage{0};
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_done{false};
    QString m_error; // written by the task before m_done
};

void changePassword(const DatabasePasswordNeeds &needs, DatabaseKeyWindow *keyWindow)
{
    requireSystemModify(needs);
    if (keyWindow->dbkey1->text() != keyWindow->dbkey2->text()) {
        keyWindow->clearPasswords();
        keyWindow->dbkey1->setFocus();
        Dialogs::messageBox(QStringLiteral("两次输入的新密码不一致，请重新输入。"),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        return;
    }
    const QString password = keyWindow->dbkey1->text();
    keyWindow->accept(); // empties the boxes
    const QString error =
        RekeyRun(needs.window, needs.connection, DatabaseKey::keyForPassword(password)).run();
    // The connection was closed (and the lists read lazily with it), whatever the outcome: what is
    // shown is read again, from the new file or the unchanged one.
    needs.reloadShown();
    if (!error.isEmpty()) {
        Dialogs::error(error);
        return;
    }

    QString message = password.isEmpty() ? QStringLiteral("数据库已恢复为程序内置的密码，不再受密码保护。")
                                         : QStringLiteral("数据库密码已经修改。下次启动时需要输入新密码。");
    message += QStringLiteral("\n启动副本 Zendok.tmp 也已换成新密码。");
    if (!QFileInfo::exists(WorkFolder::path(WorkFolder::backupName()))) {
        Dialogs::showMessage(message);
        return;
    }
    message += QStringLiteral(
        "\n\n已有的备份文件 Zendok.bak 仍然只能用原来的密码打开。现在用新密码生成新的备份吗？");
    if (Dialogs::messageBox(message, Dialogs::applicationTitle(), Dialogs::Icon::Question,
                            Dialogs::Yes | Dialogs::No) == Dialogs::Yes)
        needs.backUp();
}

void openKeyWindow(const DatabasePasswordNeeds &needs)
{
    requireSystemModify(needs);
    QWidget *window = needs.window;
    auto *keyWindow =
        window->findChild<DatabaseKeyWindow *>(QStringLiteral("dbkey"), Qt::FindDirectChildrenOnly);
    if (!keyWindow) {
        keyWindow = new DatabaseKeyWindow(window);
        QObject::connect(keyWindow->dbkeyok, &QPushButton::clicked, keyWindow,
                         guarded([needs, keyWindow] { changePassword(needs, keyWindow); }));
    }
    keyWindow->clearPasswords();
    showFitted(keyWindow, window);
    keyWindow->raise();
    keyWindow->activateWindow();
    keyWindow->dbkey1->setFocus();
}

} // namespace

void wireDatabasePassword(QAction *item, DatabasePasswordNeeds needs)
{
    QWidget *window = needs.window;
    QObject::connect(item, &QAction::triggered, window,
                     guarded([needs = std::move(needs)] { openKeyWindow(needs); }));
}
