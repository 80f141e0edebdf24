/*
 * Makes a push button that stands in for a QAction: a click triggers the action, and each change
 * of the action copies its caption, tooltip and enabled state onto the button.
 */
#include "widgets/ActionButton.h"

#include <QAction>
#include <QPushButton>

QPushButton *actionButton(QWidget *parent, const char *name, QAction *action)
{
    auto *button = new QPushButton(action->text(), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(action->toolTip());
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        button->setEnabled(action->isEnabled());
    });
    return button;
}
