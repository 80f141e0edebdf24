#pragma once
#include <QKeySequence>
#include <QString>

class QAction;
class QMenu;
class QObject;
class QWidget;

// How the command sets of the subsystems make their actions and menus, so that every menu item looks
// and behaves alike whichever subsystem made it.
namespace CommandItems {

// An action with its object name (by which tests, saved settings and the rights find it), its
// caption, and a tooltip that names its key when it has one.
QAction *makeAction(QObject *owner, const char *name, const QString &caption, const QString &tip,
                    const QKeySequence &keys = {});

// A context menu with its object name; it shows its items' tooltips.
QMenu *makeMenu(QWidget *parent, const char *name);

// The caption with its access key, as Chinese menus show it: "新增图书(&N)".
QString withMnemonic(const QString &caption, char key);

// A menu item bound to an action shows the action's caption, tooltip and state and runs it. The item
// shows the action's key, but the key stays the action's: the item's own shortcut is scoped to a
// widget it never is, so one key press never reaches two items.
QAction *addItem(QMenu *menu, const char *name, QAction *action, char mnemonic = 0);

}
