// Enforcement of the logged-in account's rights on the main window: commands without their right
// are disabled (with the menu items and buttons that follow them), pages without the view right are
// not shown, and every command checks its right again when it runs, however it was reached.
#include "users/RightsEnforcement.h"
#include "platform/DataError.h"
#include <QAbstractItemView>

#include <QAbstractButton>
#include <QAction>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabWidget>

namespace RightsEnforcement {
namespace {

// The control that a map entry not naming an action belongs to: "RzBitBtn2/new" is RzBitBtn2.
QString controlOf(const char *command)
{
    const QString name = QLatin1String(command);
    return name.section(u'/', 0, 0);
}

// The tree's own settings, kept so that a later login of an account with the right gets them back.
void setTreeRights(QAbstractItemView *tree, bool rename, bool move)
{
    if (!tree->property("rightsEditTriggers").isValid()) {
        tree->setProperty("rightsEditTriggers", int(tree->editTriggers()));
        tree->setProperty("rightsDragDropMode", int(tree->dragDropMode()));
        tree->setProperty("rightsDragEnabled", tree->dragEnabled());
    }
    tree->setEditTriggers(rename
                              ? QAbstractItemView::EditTriggers(tree->property("rightsEditTriggers").toInt())
                              : QAbstractItemView::NoEditTriggers);
    tree->setDragEnabled(move && tree->property("rightsDragEnabled").toBool());
    tree->setDragDropMode(move ? QAbstractItemView::DragDropMode(tree->property("rightsDragDropMode").toInt())
                               : QAbstractItemView::NoDragDrop);
}

// The last page shown, to go back to when a hidden one was made current.
const char lastPageProperty[] = "rightsLastPage";

void keepShownPage(QTabWidget *pages)
{
    const int current = pages->currentIndex();
    if (current < 0)
        return;
    if (pages->isTabVisible(current)) {
        pages->setProperty(lastPageProperty, QVariant::fromValue(QPointer<QWidget>(pages->currentWidget())));
        return;
    }
    const auto last = pages->property(lastPageProperty).value<QPointer<QWidget>>();
    int target = last ? pages->indexOf(last) : -1;
    if (target < 0 || !pages->isTabVisible(target)) {
        target = -1;
        for (int i = 0; i < pages->count() && target < 0; ++i)
            if (pages->isTabVisible(i))
                target = i;
    }
    // Back to the page that was shown, quietly: a refused switch reloads nothing. With no page
    // to show, the whole page control is hidden (applyRights), so nothing shows either.
    if (target >= 0) {
        const QSignalBlocker quiet(pages);
        pages->setCurrentIndex(target);
    }
}

} // namespace

void watchHiddenPages(QTabWidget *pages)
{
    // Connected after the page switch's own handler: a hidden page's refresh finds its action
    // disabled and runs nothing, then this goes back to a page that may be shown.
    QObject::connect(pages, &QTabWidget::currentChanged, pages, [pages] { keepShownPage(pages); });
}

void apply(QWidget *window, const Rights::AccountRights &rights, QAbstractItemView *tree, QTabWidget *pages,
           const QList<PageRefresh> &pageRefreshes)
{
    QHash<QString, bool>
        controls; // controls not bound to an action: enabled when any of their entries is allowed
    for (const Rights::Command &entry : Rights::commands()) {
        const bool allowed = Rights::allows(&rights, entry.name);
        if (auto *action =
                window->findChild<QAction *>(QLatin1String(entry.name), Qt::FindDirectChildrenOnly))
            action->setEnabled(allowed);
        else
            controls[controlOf(entry.name)] |= allowed;
    }
    for (auto it = controls.cbegin(); it != controls.cend(); ++it)
        if (auto *button = window->findChild<QAbstractButton *>(it.key()))
            button->setEnabled(it.value());
    setTreeRights(tree, Rights::allows(&rights, "TreeView1/edit"), Rights::allows(&rights, "TreeView1/drop"));

    bool anyPage = false;
    for (const auto &[page, refresh] : pageRefreshes) {
        const bool shown = Rights::allows(&rights, refresh);
        pages->setTabVisible(pages->indexOf(page), shown);
        anyPage = anyPage || shown;
    }
    pages->setVisible(anyPage);
    keepShownPage(pages);
}

}
