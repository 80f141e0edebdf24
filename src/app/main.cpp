#include "app/Formlogin.h"
#include "app/Startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setupApplication();
    forms::createWindows();
    forms::login->show();
    const int status = app.exec();
    forms::destroyWindows();
    return status;
}
