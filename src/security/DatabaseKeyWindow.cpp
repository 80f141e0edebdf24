/*
 * Builds a modal dialog with three password boxes (current, new, repeated), a fixed hint and an OK
 * button, laid out as a form above the hint and a right-aligned button row. askCurrent shows or
 * hides the current-password row, and clearPasswords empties all three boxes each time the dialog
 * finishes.
 */
#include "security/DatabaseKeyWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DatabaseKeyWindow::DatabaseKeyWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dbkey"));
    setWindowTitle(QStringLiteral("数据库密码"));
    // Window-modal: only the parent's window is blocked while the dialog is up.
    setWindowModality(Qt::WindowModal);

    auto passwordBox = [this](const char *name) {
        auto *box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setEchoMode(QLineEdit::Password);
        box->setMinimumWidth(240);
        return box;
    };
    dbkey0 = passwordBox("dbkey0");
    dbkey1 = passwordBox("dbkey1");
    dbkey2 = passwordBox("dbkey2");
    // Whole lines: a wrapped label gets too little height in a dialog sized by its layout.
    hint = new QLabel(
        QStringLiteral("整个数据库将用新密码重新加密。\n留空则恢复为程序内置的密码，数据库不再受密码保护。\n"
                       "请记住新密码：忘记了就无法再打开数据库。"),
        this);
    hint->setObjectName(QStringLiteral("dbkeyhint"));
    dbkeyok = new QPushButton(QStringLiteral("确定"), this);
    dbkeyok->setObjectName(QStringLiteral("dbkeyok"));
    // As the default button, OK is pressed by Enter in any of the boxes.
    dbkeyok->setDefault(true);

    dbkey0label = new QLabel(QStringLiteral("当前密码："), this);
    dbkey0label->setObjectName(QStringLiteral("dbkey0label"));
    auto *form = new QFormLayout;
    form->addRow(dbkey0label, dbkey0);
    form->addRow(QStringLiteral("新密码："), dbkey1);
    form->addRow(QStringLiteral("再输入一次："), dbkey2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(dbkeyok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addLayout(buttons);
    // Clears on every finish, accepted or rejected, so typed passwords never show up again when
    // the dialog is reused.
    connect(this, &QDialog::finished, this, &DatabaseKeyWindow::clearPasswords);
}

void DatabaseKeyWindow::askCurrent(bool ask)
{
    // Label and box are hidden together so that the whole form row disappears.
    dbkey0label->setVisible(ask);
    dbkey0->setVisible(ask);
}

void DatabaseKeyWindow::clearPasswords()
{
    dbkey0->clear();
    dbkey1->clear();
    dbkey2->clear();
}
