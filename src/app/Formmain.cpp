#include "app/Formmain.h"
#include "app/Formlogin.h"
#include "app/Startup.h"
#include "app/WorkFolder.h"
#include "platform/Guard.h"

#include <QCloseEvent>

Tmain::Tmain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("电子图书管理软件"));
    resize(1093, 672);
}

void Tmain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    runGuarded([this] { FormShow(); });
}

void Tmain::FormShow()
{
    hte = false;
    yonghue = false;
    wldwe = false;
}

void Tmain::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    runGuarded([this] { FormClose(); });
}

void Tmain::FormClose()
{
    WorkFolder::removeScratchFolder();
    forms::login->close();
}
