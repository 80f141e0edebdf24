#include "security/DatabasePasswordPrompt.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/ScreenFit.h"
#include "security/OffThread.h"
#include "security/SecretBytes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>

DatabasePasswordPrompt::DatabasePasswordPrompt(const QString &fileName, DatabaseKey::Opens opens,
                                               QWidget *parent)
    : QDialog(parent), m_opens(std::move(opens))
{
    setObjectName(QStringLiteral("dbask"));
    setWindowTitle(QStringLiteral("请输入数据库密码"));
    setModal(true);

    prompt = new QLabel(QStringLiteral("“%1”设置了数据库密码，请输入：").arg(fileName), this);
    prompt->setObjectName(QStringLiteral("dbaskprompt"));
    prompt->setWordWrap(true);
    dbaskedit = new QLineEdit(this);
    dbaskedit->setObjectName(QStringLiteral("dbaskedit"));
    dbaskedit->setEchoMode(QLineEdit::Password);
    dbaskedit->setMinimumWidth(260);
    wrong = new QLabel(this);
    wrong->setObjectName(QStringLiteral("dbaskwrong"));
    wrong->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
    wrong->setWordWrap(true);
    wrong->hide();

    ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("dbaskok"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("dbaskcancel"));
    connect(ok, &QPushButton::clicked, this, &DatabasePasswordPrompt::tryPassword);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(dbaskedit);
    layout->addWidget(wrong);
    layout->addLayout(buttons);
    // Wide enough for the whole title beside the title bar's icon and buttons, which the window
    // manager draws about as large as the text: the font's height is the measure of each.
    QFont titleFont = font();
    titleFont.setBold(true);
    setMinimumWidth(qMax(minimumSizeHint().width(), QFontMetrics(titleFont).horizontalAdvance(windowTitle()) +
                                                        8 * fontMetrics().height()));
}

void DatabasePasswordPrompt::tryPassword()
{
    QString typed = dbaskedit->text();
    dbaskedit->clear(); // the password leaves the box whatever the answer
    // The key is derived on a thread of its own: it takes seconds.
    ok->setEnabled(false);
    cancel->setEnabled(false);
    wrong->setText(QStringLiteral("正在验证密码……"));
    wrong->show();
    std::optional<QString> key;
    QString failure;
    try {
        runOffThread([&] { key = m_opens(typed); });
    } catch (const DataError &e) {
        failure = e.message();
    }
    wipe(typed);
    ok->setEnabled(true);
    cancel->setEnabled(true);
    if (!failure.isEmpty()) {
        wrong->setText(failure);
        dbaskedit->setFocus();
        return;
    }
    if (key) {
        m_key = std::move(key);
        accept();
        return;
    }
    if (++m_wrong >= Tries) {
        reject();
        return;
    }
    wrong->setText(QStringLiteral("密码错误，请重新输入（还可以试 %1 次）。").arg(Tries - m_wrong));
    wrong->show();
    dbaskedit->setFocus();
}

DatabaseKey::Ask askInWindow(QWidget *parent)
{
    return [parent](const QString &fileName, const DatabaseKey::Opens &opens) -> std::optional<QString> {
        DatabasePasswordPrompt window(fileName, opens, parent);
        // Centred over the window that asks (the login window at start, itself centred on its
        // screen), or on the screen; never where a window manager left a window not yet placed.
        window.adjustSize();
        fitToScreen(&window, parent);
        if (!parent || !parent->isVisible()) {
            QRect placed = window.geometry();
            placed.moveCenter(window.screen()->availableGeometry().center());
            window.move(placed.topLeft());
        }
        window.exec();
        if (window.triedOut())
            Dialogs::messageBox(
                QStringLiteral("数据库密码错误，已经试了 %1 次。").arg(DatabasePasswordPrompt::Tries),
                Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        return window.key();
    };
}
