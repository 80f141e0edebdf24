#include "app/Formlogin.h"
#include "app/Startup.h"
#include "platform/Dialogs.h"
#include "platform/FDQuery.h"
#include "platform/Guard.h"
#include "security/DatabasePasswordPrompt.h"
#include "security/SecretBytes.h"
#include "session/DataFile.h"
#include "session/LoginCheck.h"
#include "session/Rights.h"
#include "session/Session.h"
#include "session/WorkFolder.h"
#include "widgets/GradientPanel.h"
#include "widgets/WebBadge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

Tlogin::Tlogin(Session &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("login"));
    setWindowTitle(QStringLiteral("登录界面"));
    setFixedSize(369, 212);

    RzBackground1 = new GradientPanel(this);
    RzBackground1->setObjectName(QStringLiteral("RzBackground1"));
    RzBackground1->setGeometry(0, 0, 369, 152);

    Label2 = new QLabel(RzBackground1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(0, 12, 369, 40);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 20px; font-weight: bold; }"));

    auto makeLabel = [this](const char *name, const QString &text, int y) {
        auto *label = new QLabel(text, RzBackground1);
        label->setObjectName(QString::fromLatin1(name));
        label->setGeometry(48, y, 52, 24);
        label->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; }"));
        return label;
    };
    Label1 = makeLabel("Label1", QStringLiteral("用户："), 68);
    Label3 = makeLabel("Label3", QStringLiteral("密码："), 104);

    Edit1 = new QLineEdit(QStringLiteral("Admin"), RzBackground1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(100, 68, 160, 24);
    Edit2 = new QLineEdit(RzBackground1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(100, 104, 160, 24);
    Edit2->setEchoMode(QLineEdit::Password);

    WebBrowser1 = new WebBadge(RzBackground1);
    WebBrowser1->move(282, 62);

    Panel1 = new ClickPanel(QStringLiteral("登               录"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 152, 369, 41);
    connect(Panel1, &ClickPanel::clicked, this, guarded([this] { Panel1Click(); }));
    // The keyboard's way through the window: Enter after the name goes on to the password, Enter
    // after the password logs in as a click on the panel does.
    connect(Edit1, &QLineEdit::returnPressed, Edit2, [this] { Edit2->setFocus(); });
    connect(Edit2, &QLineEdit::returnPressed, this, guarded([this] { Panel1Click(); }));

    StatusBar1 = createStatusPanes(this);
    StatusBar1->setGeometry(0, 193, 369, 19);
}

void Tlogin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // Centred on its screen before it is mapped: the window manager keeps a place the program
        // gives, and the database-password prompt opens centred over it.
        if (const QScreen *screen = this->screen()) {
            QRect placed(QPoint(), frameGeometry().size());
            placed.moveCenter(screen->availableGeometry().center());
            move(placed.topLeft());
        }
        // Queued, so the window is on screen before the first-start message appears over it.
        QMetaObject::invokeMethod(
            this, [this] { runGuarded([this] { FormShow(); }); }, Qt::QueuedConnection);
    }
}

void Tlogin::FormShow()
{
    Label2->setText(QStringLiteral("墨屿私密电子书管理软件"));
    fillStatusPanes(this);
    WebBrowser1->Navigate(QStringLiteral("/17.htm"));
    WorkFolder::prepareScratchFolder();
    // A database under the owner's password asks for it before anybody can log in; giving up ends
    // the program.
    const DataFile::OpenResult result = DataFile::open(m_session.connection(), askInWindow(this));
    if (result.gaveUp) {
        close();
        return;
    }
    Rights::ensureTable(m_session.connection()); // files made before rights were stored get the table
    if (result.created)
        Dialogs::showMessage(result.firstStartMessage);
}

void Tlogin::Panel1Click()
{
    if (!Panel1->isEnabled())
        return;
    QString password = Edit2->text();
    Edit2->clear(); // the password leaves the box once read, whatever the answer
    FDQuery lookup(&m_session.connection());
    const auto account = checkLogin(lookup, Edit1->text(), password);
    wipe(password);
    if (!account) {
        // From the third wrong login on, the panel waits before it takes the next one: 1 s, then
        // twice as long each time, up to a minute. The window stays responsive meanwhile.
        ++m_failures;
        const int seconds = m_failures < 3 ? 0 : std::min(60, 1 << std::min(m_failures - 3, 6));
        if (seconds > 0) {
            Panel1->setEnabled(false);
            QTimer::singleShot(seconds * 1000, Panel1, [this] { Panel1->setEnabled(true); });
            Dialogs::showMessage(QStringLiteral("用户或密码错误，请 %1 秒后再试。").arg(seconds));
        } else {
            Dialogs::showMessage(QStringLiteral("用户或密码错误"));
        }
        Edit2->setFocus();
        return;
    }
    m_failures = 0;
    m_session.logIn(account->id, account->name);
    Q_EMIT loggedIn();
    hide();
}

void Tlogin::askAgain()
{
    Edit2->clear();
    show();
    raise();
    activateWindow();
    Edit2->setFocus();
}

void Tlogin::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    Q_EMIT closing();
    // As the application's main form, closing the login window ends the program.
    QApplication::quit();
}
