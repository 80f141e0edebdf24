/*
 * A fixed-size password window: three masked lines, a button and a five-pane status bar showing
 * the maker's details and a version. Button2Click hands the three texts and the account key to
 * PasswordChange::change and reports its result. The key comes from m_account when the button is
 * clicked, not when the window is made. On each show, FormShow puts Settings::versionText in the
 * last pane and the button takes the focus; Esc closes the window.
 */
#include "users/Formpassedit.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "session/Settings.h"
#include "users/PasswordChange.h"
#include "widgets/WebBadge.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QUrl>

namespace {
// Widths of panel1 to panel5 in pixels, 470 in all.
const int paneWidths[] = {70, 100, 200, 50, 50};

void setPanes(QStatusBar *bar, const QStringList &texts)
{
    // The panes are found by their names panel1 to panel5; value(i) gives an empty string past the
    // end of texts.
    for (int i = 0; i < 5; ++i)
        bar->findChild<QLabel *>(QStringLiteral("panel%1").arg(i + 1))->setText(texts.value(i));
}

QStringList makerPanes(const QString &version)
{
    // The third pane shows only the host of the maker's site, the fourth stays empty and the fifth
    // shows the version.
    return {Settings::makerName(), Settings::makerContact(), QUrl(Settings::makerSite()).host(), QString(),
            version};
}
} // namespace

Tpassedit::Tpassedit(FDConnection &connection, std::function<int()> account, QWidget *parent)
    : QWidget(parent), m_connection(connection), m_account(std::move(account))
{
    setObjectName(QStringLiteral("passedit"));
    setWindowTitle(QStringLiteral("密码修改"));
    setFixedSize(384, 178);

    // Each row has a right-aligned label at x 20 and a masked edit at x 104; the rows sit 38
    // pixels apart, at y 20, 58 and 96.
    auto makeRow = [this](const QString &caption, const char *name, int y) {
        auto *label = new QLabel(caption, this);
        label->setGeometry(20, y, 80, 24);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setGeometry(104, y, 150, 24);
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    Edit1 = makeRow(QStringLiteral("原密码："), "Edit1", 20);
    Edit2 = makeRow(QStringLiteral("新密码："), "Edit2", 58);
    Edit3 = makeRow(QStringLiteral("确认密码："), "Edit3", 96);
    Button2 = new QPushButton(QStringLiteral("修改密码"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(268, 56, 96, 28);
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
    // The button first, so it holds the focus when the window opens.
    setTabOrder(Button2, Edit2);
    setTabOrder(Edit2, Edit3);
    // Tab then goes from the new password to the confirmation and last to the old password.
    setTabOrder(Edit3, Edit1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Placed at the bottom edge: 178 - 22 puts the bar at y 156.
    StatusBar1->setGeometry(0, 178 - 22, 384, 22);
    // The panes' widths add up to more than the window's 384 pixels: they give way down to their
    // texts, so the bar is whole inside the window and the version in the last pane is never cut.
    for (int i = 0; i < 5; ++i)
        addStatusPane(StatusBar1, QStringLiteral("panel%1").arg(i + 1), paneWidths[i]);
    // FormShow writes the panes again with Settings::versionText each time the window is shown.
    setPanes(StatusBar1, makerPanes(QStringLiteral("版本：V1.2")));

    // Esc closes the window, wherever in it the focus is.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("closeKey"));
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void Tpassedit::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs after the base show event, and its failure is caught by runGuarded.
    runGuarded([this] { FormShow(); });
    // Set on every show, not only the first.
    Button2->setFocus();
}

void Tpassedit::FormShow() { setPanes(StatusBar1, makerPanes(Settings::versionText())); }

void Tpassedit::Button2Click()
{
    // m_account is called here, so the key is the account logged in at the moment of the click.
    switch (PasswordChange::change(m_connection, m_account(), Edit1->text(), Edit2->text(), Edit3->text())) {
    // The boxes keep their text on a failure; the focus goes to the box to correct.
    case PasswordChange::Result::ConfirmationDiffers:
        Dialogs::showMessage(QStringLiteral("确认密码不同"));
        Edit3->setFocus();
        break;
    case PasswordChange::Result::OldPasswordWrong:
        Dialogs::showMessage(QStringLiteral("原密码错误！"));
        Edit1->setFocus();
        break;
    // The boxes are not cleared after a successful change.
    case PasswordChange::Result::Changed:
        Dialogs::showMessage(QStringLiteral("密码修改成功"));
        break;
    }
}
