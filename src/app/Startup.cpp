#include "app/Startup.h"
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/formshuju.h"
#include "attachments/Formfujian.h"
#include "session/Settings.h"
#include "users/Formpassedit.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

namespace forms {
Tlogin *login = nullptr;
Tmain *main = nullptr;
Tpassedit *passedit = nullptr;
Tshuju *shuju = nullptr;
Tfujian *fujian = nullptr;

void createWindows()
{
    login = new Tlogin();
    main = new Tmain();
    passedit = new Tpassedit(login->FDConnection1, [] { return login->num1; });
    shuju = new Tshuju();
    main->createPages(); // the pages are handed the data module's queries
    fujian = new Tfujian();
}

void destroyWindows()
{
    delete fujian;
    fujian = nullptr;
    delete shuju;
    shuju = nullptr;
    delete passedit;
    passedit = nullptr;
    delete main;
    main = nullptr;
    delete login;
    login = nullptr;
}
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
