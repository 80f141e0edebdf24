#include "app/Startup.h"
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/formshuju.h"
#include "attachments/Formfujian.h"
#include "ebooks/FullTextIndexer.h"
#include "platform/Guard.h"
#include "platform/ScreenFit.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "session/WorkFolder.h"
#include "users/Formpassedit.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

Program::Program()
    : m_session(std::make_unique<Session>()), m_login(std::make_unique<Tlogin>(*m_session)),
      m_main(std::make_unique<Tmain>(*m_session))
{
    Session &session = *m_session;
    m_passedit = std::make_unique<Tpassedit>(session.connection(), [&session] { return session.account(); });
    m_shuju = std::make_unique<Tshuju>(session.connection());
    Tmain *window = m_main.get();
    Tlogin *login = m_login.get();
    m_main->createPages({m_shuju.get(), m_passedit.get(),
                         [this](const QImage &picture, const QString &name) {
                             Tfujian *viewer = m_fujian.get();
                             showFitted(viewer, m_main.get());
                             viewer->raise();
                             viewer->activateWindow();
                             viewer->setPicture(picture, name);
                         },
                         [login] { login->askAgain(); }});
    m_fujian = std::make_unique<Tfujian>();

    QObject::connect(login, &Tlogin::loggedIn, window, [window, &session] {
        window->applyRights();
        window->show();
        // Files not in the full-text index yet (a build cut short, an older program's) go in now.
        ebooks::FullTextIndexer::of(window, session.connection())->schedule();
    });
    // After a restore the program may end at the login window rather than from the main window:
    // the decrypted copies of attachments go all the same.
    QObject::connect(login, &Tlogin::closing, window, [window] {
        if (!window->isVisible())
            runGuarded([] { WorkFolder::removeScratchFolder(); });
    });
    // Closing the main window ends the program, which the login window, its main form, does.
    QObject::connect(window, &Tmain::closed, login, [login] { login->close(); });
}

Program::~Program()
{
    m_fujian.reset();
    m_shuju.reset();
    m_passedit.reset();
    m_main.reset();
    m_login.reset();
    m_session.reset();
}

// Qt's own dialogs (file dialogs, standard buttons, context menus of edits) in the program's language,
// whatever the machine's locale; the calendars' month and day names come from the default locale.
// The translator is installed once however often the set-up runs.
static void installQtTranslations()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    static QTranslator *translator = nullptr;
    if (translator)
        return;
    translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

void setupApplication()
{
    installQtTranslations();
    QApplication::setApplicationName(QStringLiteral("Zendok"));
    QApplication::setApplicationDisplayName(QStringLiteral("墨屿私密电子书管理软件"));
    QApplication::setApplicationVersion(Settings::versionNumber());
    QApplication::setQuitOnLastWindowClosed(false); // the login window, hidden or not, decides
    // Ties the windows to the installed menu entry (Wayland's app id, the task bar's icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.zendok.Zendok"));
    // PNG sizes only: the window icon must not depend on the SVG image plugin being installed.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/zendok.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

QString desktopWorkFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/Zendok");
}

bool chooseWorkFolder(const QStringList &arguments)
{
    if (!arguments.mid(1).contains(QLatin1String(desktopStartFlag)))
        return true;
    const QString folder = desktopWorkFolder();
    return !folder.isEmpty() && QDir().mkpath(folder) && QDir::setCurrent(folder);
}
