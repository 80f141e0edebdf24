#include "app/Startup.h"
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/formshuju.h"
#include "attachments/Formfujian.h"
#include "users/Formpassedit.h"

#include <QApplication>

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
    passedit = new Tpassedit();
    shuju = new Tshuju();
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

void setupApplication()
{
    QApplication::setApplicationName(QStringLiteral("Zendok"));
    QApplication::setApplicationDisplayName(QStringLiteral("墨屿私密电子书管理软件"));
    QApplication::setApplicationVersion(QStringLiteral("1.01"));
    QApplication::setQuitOnLastWindowClosed(false); // the login window, hidden or not, decides
}
