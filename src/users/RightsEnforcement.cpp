// Enforcement of the logged-in account's rights on the main window: commands without their right
// are disabled (with the menu items and buttons that follow them), pages without the view right are
// not shown, and every command checks its right again when it runs, however it was reached.
#include "users/RightsEnforcement.h"
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "platform/DataError.h"
#include "users/Rights.h"

#include <QAbstractButton>
#include <QAction>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>

struct Tmain::RightsSession {
    Rights::AccountRights rights;
};

namespace {

// Each page is shown when the right of its refresh command is there.
struct PageCommand {
    QWidget *Tmain::*page;
    const char *refresh;
};
constexpr PageCommand pageCommands[] = {
    {&Tmain::TabSheet1, "htshua"},  {&Tmain::TabSheet2, "wanglaisua"}, {&Tmain::TabSheet3, "yonghushua"},
    {&Tmain::TabSheet4, "ht2shua"}, {&Tmain::TabSheet5, "quanxian"},
};

// The control that a map entry not naming an action belongs to: "RzBitBtn2/new" is RzBitBtn2.
QString controlOf(const char *command)
{
    const QString name = QLatin1String(command);
    return name.section(u'/', 0, 0);
}

// The tree's own settings, kept so that a later login of an account with the right gets them back.
void setTreeRights(QTreeWidget *tree, bool rename, bool move)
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

void keepShownPage(Tmain *w)
{
    QTabWidget *pages = w->RzPageControl1;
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

void watchHiddenPages(Tmain *w)
{
    // Connected after the page switch's own handler: a hidden page's refresh finds its action
    // disabled and runs nothing, then this goes back to a page that may be shown.
    QObject::connect(w->RzPageControl1, &QTabWidget::currentChanged, w, [w] { keepShownPage(w); });
}

bool Tmain::hasRight(const char *command) const
{
    const std::optional<Rights::Command> entry = Rights::command(QString::fromLatin1(command));
    if (!entry)
        return false; // a name outside the map is a mistake: refuse rather than allow
    // Before the login no account is known and nothing is restricted; only the login shows the window.
    return !rightsSession || rightsSession->rights.allows(entry->area, entry->right);
}

void Tmain::requireRight(const char *command) const
{
    const std::optional<Rights::Command> entry = Rights::command(QString::fromLatin1(command));
    if (!entry)
        throw DataError(QStringLiteral("命令“%1”没有规定所需的权限，没有执行。").arg(QLatin1String(command)));
    if (hasRight(command))
        return;
    const Rights::Right missing =
        rightsSession->rights.stored(entry->area, Rights::Right::View) ? entry->right : Rights::Right::View;
    throw DataError(QStringLiteral("您没有“%1”的%2权限，此操作没有执行。")
                        .arg(Rights::areaName(entry->area), Rights::rightName(missing)));
}

void Tmain::applyRights(int account)
{
    auto session = std::make_shared<RightsSession>();
    session->rights = Rights::load(forms::login->FDConnection1, account);
    rightsSession = session;

    QHash<QString, bool>
        controls; // controls not bound to an action: enabled when any of their entries is allowed
    for (const Rights::Command &entry : Rights::commands()) {
        const bool allowed = hasRight(entry.name);
        if (auto *action = findChild<QAction *>(QLatin1String(entry.name), Qt::FindDirectChildrenOnly))
            action->setEnabled(allowed);
        else
            controls[controlOf(entry.name)] |= allowed;
    }
    for (auto it = controls.cbegin(); it != controls.cend(); ++it)
        if (auto *button = findChild<QAbstractButton *>(it.key()))
            button->setEnabled(it.value());
    setTreeRights(TreeView1, hasRight("TreeView1/edit"), hasRight("TreeView1/drop"));

    bool anyPage = false;
    for (const PageCommand &page : pageCommands) {
        const bool shown = hasRight(page.refresh);
        RzPageControl1->setTabVisible(RzPageControl1->indexOf(this->*page.page), shown);
        anyPage = anyPage || shown;
    }
    RzPageControl1->setVisible(anyPage);
    keepShownPage(this);
}
