#include "maintenance/DatabasePasswordCommand.h"
#include "platform/DataError.h"
#include "platform/DatabasePath.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/Guard.h"
#include "platform/ScreenFit.h"
#include "security/DatabaseKey.h"
#include "security/DatabaseKeyWindow.h"
#include "security/DatabaseRekey.h"
#include "security/OffThread.h"
#include "security/SecretBytes.h"
#include "session/Rights.h"
#include "session/Settings.h"
#include "session/WorkFolder.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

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
    RekeyRun(QWidget *parent, FDConnection &connection, QString password)
        : m_parent(parent), m_connection(connection), m_password(std::move(password))
    {
    }
    ~RekeyRun() { wipe(m_password); }

    // The error's text; empty when the database is under the new key.
    QString run()
    {
        FDConnection &connection = m_connection;
        const QString copy = WorkFolder::path(WorkFolder::startupCopyName());
        connection.runInBackground([this, &connection, copy] {
            try {
                // The key is derived here, off the user interface thread: it takes seconds.
                const QString key = DatabaseKey::newKeyForPassword(m_password);
                wipe(m_password);
                DatabaseRekey::run(connection, key, copy, [this](DatabaseRekey::Stage stage, int percent) {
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
    QString m_password;
    QPointer<QProgressDialog> m_dialog;
    std::atomic<int> m_stage{0};
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_done{false};
    QString m_error; // written by the task before m_done
};

// Whether the catalogue is under a password of the owner's, which must be given to change it.
bool hasOwnerPassword(const FDConnection &connection)
{
    return connection.Params.value(QStringLiteral("Password")) != Settings::databaseKey();
}

// Whether `typed` is the current password: the key it gives with the file's salt is the
// connection's. Derived off the user interface thread.
bool isCurrentPassword(FDConnection &connection, const QString &typed)
{
    const QString current = connection.Params.value(QStringLiteral("Password"));
    const QString database = databasePath(connection);
    std::optional<QString> key;
    runOffThread([&] { key = DatabaseKey::keyOpening(database, typed); });
    return key && *key == current;
}

// How long an attacker who has the file needs on average to try every password of this length
// over the kinds of characters it uses, at 100 tries a second (a hundred computers against the key
// derivation): a short password falls within days whatever the derivation costs.
QString guessingTime(const QString &password)
{
    bool digit = false, lower = false, upper = false, other = false;
    for (const QChar c : password) {
        digit |= c >= u'0' && c <= u'9';
        lower |= c >= u'a' && c <= u'z';
        upper |= c >= u'A' && c <= u'Z';
        other |= !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z');
    }
    const double kinds = (digit ? 10 : 0) + (lower ? 26 : 0) + (upper ? 26 : 0) + (other ? 33 : 0);
    const double seconds = std::pow(kinds, double(password.size())) / 2 / 100;
    struct Unit {
        double seconds;
        const char16_t *name;
    };
    static const Unit units[] = {{365.0 * 86400, u"年"}, {86400, u"天"}, {3600, u"小时"}, {60, u"分钟"}};
    for (const Unit &unit : units)
        if (seconds >= unit.seconds)
            return QStringLiteral("%1 %2").arg(qint64(seconds / unit.seconds)).arg(QStringView(unit.name));
    return QStringLiteral("%1 秒").arg(std::max<qint64>(1, qint64(seconds)));
}

constexpr qsizetype shortPassword = 8;

// After the change: copies of the catalogue that still open with the old key are named, and
// offered to be replaced (the backup) or removed (the copy kept by a restore). Whatever stays is
// said in the last message.
void handleOldCopies(const DatabasePasswordNeeds &needs, const QString &oldKey, QString message)
{
    QStringList remaining;
    const QString backup = WorkFolder::path(WorkFolder::backupName());
    if (QFileInfo::exists(backup) && DatabaseKey::check(backup, oldKey) == DatabaseKey::Check::Opens) {
        message += QStringLiteral(
            "\n\n已有的备份文件 Zendok.bak 仍然只能用原来的密码打开。现在用新密码生成新的备份吗？");
        if (Dialogs::messageBox(message, Dialogs::applicationTitle(), Dialogs::Icon::Question,
                                Dialogs::Yes | Dialogs::No) == Dialogs::Yes)
            needs.backUp();
        message.clear();
        if (QFileInfo::exists(backup) && DatabaseKey::check(backup, oldKey) == DatabaseKey::Check::Opens)
            remaining.append(QDir::toNativeSeparators(backup));
    }
    const QString kept = WorkFolder::path(WorkFolder::databaseName()) + QStringLiteral(".before-restore");
    if (QFileInfo::exists(kept) && DatabaseKey::check(kept, oldKey) == DatabaseKey::Check::Opens) {
        const QString question =
            (message.isEmpty() ? QString() : message + QStringLiteral("\n\n")) +
            QStringLiteral("恢复备份前保存的数据库 Zendok.db.before-restore 仍然可以用原来的密码打开。"
                           "删除后无法找回。现在删除它吗？");
        message.clear();
        if (Dialogs::messageBox(question, Dialogs::applicationTitle(), Dialogs::Icon::Question,
                                Dialogs::Yes | Dialogs::No) == Dialogs::Yes &&
            !QFile::remove(kept))
            Dialogs::error(QStringLiteral("无法删除文件 %1。").arg(QDir::toNativeSeparators(kept)));
        if (QFileInfo::exists(kept))
            remaining.append(QDir::toNativeSeparators(kept));
    }
    if (!remaining.isEmpty())
        message += (message.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                   QStringLiteral("以下文件仍然可以用原来的密码打开：\n") + remaining.join(u'\n');
    if (!message.isEmpty())
        Dialogs::showMessage(message);
}

void changePassword(const DatabasePasswordNeeds &needs, DatabaseKeyWindow *keyWindow)
{
    requireSystemModify(needs);
    if (keyWindow->dbkey1->text() != keyWindow->dbkey2->text()) {
        keyWindow->dbkey1->clear();
        keyWindow->dbkey2->clear();
        keyWindow->dbkey1->setFocus();
        Dialogs::messageBox(QStringLiteral("两次输入的新密码不一致，请重新输入。"),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        return;
    }
    if (hasOwnerPassword(needs.connection)) {
        QString current = keyWindow->dbkey0->text();
        keyWindow->dbkey0->clear();
        const bool proven = isCurrentPassword(needs.connection, current);
        wipe(current);
        if (!proven) {
            keyWindow->clearPasswords();
            keyWindow->dbkey0->setFocus();
            Dialogs::messageBox(QStringLiteral("当前密码不对，数据库密码没有修改。"),
                                Dialogs::applicationTitle(), Dialogs::Icon::Warning);
            return;
        }
    }
    QString password = keyWindow->dbkey1->text();
    keyWindow->accept(); // empties the boxes
    if (!password.isEmpty() && password.size() < shortPassword &&
        Dialogs::messageBox(QStringLiteral("新密码只有 %1 个字符。拿到数据库文件的人即使每秒只能试 100 "
                                           "个密码，平均约 %2 就能试出它（常见的词语和数字更快）。\n"
                                           "建议使用至少 %3 个字符。仍然使用这个密码吗？")
                                .arg(password.size())
                                .arg(guessingTime(password))
                                .arg(shortPassword),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning,
                            Dialogs::Yes | Dialogs::No) != Dialogs::Yes) {
        wipe(password);
        return;
    }
    const bool removing = password.isEmpty();
    const QString oldKey = needs.connection.Params.value(QStringLiteral("Password"));
    const QString error = RekeyRun(needs.window, needs.connection, std::move(password)).run();
    // The connection was closed (and the lists read lazily with it), whatever the outcome: what is
    // shown is read again, from the new file or the unchanged one.
    needs.reloadShown();
    if (!error.isEmpty()) {
        Dialogs::error(error);
        return;
    }

    QString message = removing ? QStringLiteral("数据库已恢复为程序内置的密码，不再受密码保护。")
                               : QStringLiteral("数据库密码已经修改。下次启动时需要输入新密码。");
    message += QStringLiteral("\n启动副本 Zendok.tmp 也已换成新密码。");
    handleOldCopies(needs, oldKey, message);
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
    keyWindow->askCurrent(hasOwnerPassword(needs.connection));
    showFitted(keyWindow, window);
    keyWindow->raise();
    keyWindow->activateWindow();
    (keyWindow->dbkey0->isVisible() ? keyWindow->dbkey0 : keyWindow->dbkey1)->setFocus();
}

} // namespace

void wireDatabasePassword(QAction *item, DatabasePasswordNeeds needs)
{
    QWidget *window = needs.window;
    QObject::connect(item, &QAction::triggered, window,
                     guarded([needs = std::move(needs)] { openKeyWindow(needs); }));
}
