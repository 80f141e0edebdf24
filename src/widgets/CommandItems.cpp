/*
 * Builds the actions and context-menu items shared by the subsystems' command sets. makeAction
 * names an action and puts its key into the tooltip. addItem adds a separate menu item that
 * forwards its trigger to the action and copies the action's caption, tooltip, enabled and visible
 * state each time the action changes, so the rights set on the action reach the menu.
 */
#include "widgets/CommandItems.h"

#include <QAction>
#include <QMenu>

namespace CommandItems {

namespace {
QString tipWithKeys(const QString &tip, const QKeySequence &keys)
{
    // A tip "新增图书" with Ctrl+N becomes "新增图书（Ctrl+N）" in the platform's key notation; an empty key
    // sequence leaves the tip unchanged.
    return keys.isEmpty() ? tip
                          : QStringLiteral("%1（%2）").arg(tip, keys.toString(QKeySequence::NativeText));
}
} // namespace

QAction *makeAction(QObject *owner, const char *name, const QString &caption, const QString &tip,
                    const QKeySequence &keys)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    action->setToolTip(tipWithKeys(tip, keys));
    return action;
}

QMenu *makeMenu(QWidget *parent, const char *name)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QString::fromLatin1(name));
    menu->setToolTipsVisible(true);
    return menu;
}

QString withMnemonic(const QString &caption, char key)
{
    // Key 'N' turns "新增图书" into "新增图书(&N)"; key 0 returns the caption unchanged.
    return key ? QStringLiteral("%1(&%2)").arg(caption, QChar::fromLatin1(key)) : caption;
}

QAction *addItem(QMenu *menu, const char *name, QAction *action, char mnemonic)
{
    auto *item = menu->addAction(withMnemonic(action->text(), mnemonic));
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(action->shortcut());
    // Widget-scoped, the copied shortcut only shows the key beside the item; the key press itself
    // stays with the action.
    item->setShortcutContext(Qt::WidgetShortcut);
    item->setToolTip(action->toolTip());
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    // The mnemonic is captured so that a renamed action keeps its access key in the item.
    QObject::connect(action, &QAction::changed, item, [item, action, mnemonic] {
        item->setText(withMnemonic(action->text(), mnemonic));
        item->setToolTip(action->toolTip());
        item->setEnabled(action->isEnabled());
        item->setVisible(action->isVisible());
    });
    return item;
}

}
