#include "attachments/Formfujian.h"

Tfujian::Tfujian(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fujian"));
    setWindowTitle(QStringLiteral("附件管理"));
}
