#include "users/Formpassedit.h"

Tpassedit::Tpassedit(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("passedit"));
    setWindowTitle(QStringLiteral("密码修改"));
}
