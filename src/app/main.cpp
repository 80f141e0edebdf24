#include "app/Formlogin.h"
#include "app/Startup.h"
#include "ebooks/EbookInspect.h"
#include "platform/Dialogs.h"
#include "session/Settings.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    // The secrets leave the environment before anything else runs: no program started later
    // (the attachment viewer, the browser) inherits them.
    Settings::takeFromEnvironment();
    if (ebooks::isInspectChild(argc, argv)) // a look inside one e-book, bounded (EbookInspect.h)
        return ebooks::runInspectChild(argc, argv);
    QApplication app(argc, argv);
    setupApplication();
    if (!chooseWorkFolder(QApplication::arguments())) {
        Dialogs::error(
            QStringLiteral("无法使用数据文件夹：%1").arg(QDir::toNativeSeparators(desktopWorkFolder())));
        return 1;
    }
    Program program;
    program.login()->show();
    return app.exec();
}
