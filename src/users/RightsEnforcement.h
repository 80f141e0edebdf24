#pragma once
#include "session/Rights.h"

#include <QList>
#include <utility>

class QTabWidget;
class QAbstractItemView;
class QWidget;

// Enforcement of the logged-in account's rights on the main window: commands without their right
// are disabled (with the menu items and buttons that follow them), pages without the view right are
// not shown, and every command checks its right again when it runs, however it was reached.
// `rights` is null before the login: no account is known then and nothing is restricted.
namespace RightsEnforcement {

// By the command's name in Rights::commands(); a name outside the map is refused.
bool allows(const Rights::AccountRights *rights, const char *command);
// DataError naming the missing right.
void require(const Rights::AccountRights *rights, const char *command);

// A page and the command that loads it: the page is shown when that command's right is there.
using PageRefresh = std::pair<QWidget *, const char *>;
// Enables the window's actions and controls, sets what the tree allows and shows the pages.
void apply(QWidget *window, const Rights::AccountRights &rights, QAbstractItemView *tree, QTabWidget *pages,
           const QList<PageRefresh> &pageRefreshes);
// Keeps the page control from showing a page whose view right is missing, whichever way the page
// was chosen (a tab, a command that switches pages, code). Called once when the pages exist.
void watchHiddenPages(QTabWidget *pages);

}
