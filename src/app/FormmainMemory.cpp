// The main window's remembered layout: size and place, the tree's width, the page and the category
// the user left, back at the next login.
#include "app/Formmain.h"
#include "session/LayoutMemory.h"
#include "tree/TreeUtils.h"

#include <QScreen>
#include <QSplitter>
#include <QTabWidget>

namespace {
QList<QWidget *> pages(const Tmain *w)
{
    return {w->TabSheet1, w->TabSheet2, w->TabSheet3, w->TabSheet4, w->TabSheet5};
}
}

void Tmain::restoreWindowLayout()
{
    const LayoutMemory::Layout saved = LayoutMemory::load();
    if (!saved.geometry.isEmpty())
        QWidget::restoreGeometry(saved.geometry); // the caller then fits it to the screen as it is now
    // A width left on a larger screen gives the pages at least half of this one.
    const QScreen *shownOn = screen();
    const int widest = shownOn ? shownOn->availableGeometry().width() / 2 : 201;
    if (saved.treeWidth && *saved.treeWidth >= TreeView1->minimumWidth())
        holdTreeWidth(qMax(TreeView1->minimumWidth(), qMin(*saved.treeWidth, widest)));
}

// The splitter shares out room by the sizes it was last given, taking from both sides alike when
// the room is short. So the tree is given its width and the pages next to nothing: the pages alone
// take what the window gives or takes. And the splitter is never narrower than the tree and the
// pages' least width: on a small screen the pages scroll rather than squeeze the tree.
void Tmain::holdTreeWidth(int width)
{
    mainSplitter->setMinimumWidth(width + mainSplitter->handleWidth() +
                                  RzPageControl1->minimumSizeHint().width());
    mainSplitter->setSizes({width, 1});
}

void Tmain::restoreSelection()
{
    const LayoutMemory::Layout saved = LayoutMemory::load();
    // Only where the user has not chosen already while the tree was loading. The category goes
    // through the tree's own selection, so its labels and the book list follow as after a click.
    if (saved.category && TreeUtil && !TreeUtil->selectedNode().isValid()) {
        const QModelIndex node = TreeView1->indexOf(*saved.category);
        if (node.isValid()) {
            TreeView1->scrollTo(node);
            TreeView1->setCurrentIndex(node);
        }
    }
    // The page last: its refresh, run by the switch, loads its own list over the shared query.
    if (RzPageControl1->currentWidget() != TabSheet1)
        return;
    for (QWidget *page : pages(this)) {
        const int index = RzPageControl1->indexOf(page);
        if (page->objectName() == saved.page && RzPageControl1->isTabVisible(index))
            RzPageControl1->setCurrentIndex(index);
    }
}

void Tmain::saveLayout()
{
    LayoutMemory::Layout layout;
    layout.geometry = saveGeometry();
    if (RzPageControl1->isVisible()) // without a page the tree fills the window: not a width the user chose
        layout.treeWidth = TreeView1->width();
    if (QWidget *page = RzPageControl1->currentWidget())
        layout.page = page->objectName();
    // While the tree is still loading nothing is selected yet: the category remembered stays.
    if (TreeUtil && !TreeUtil->isLoading() && TreeUtil->selectedNode().isValid())
        layout.category = TreeUtil->getSelNodeIndex();
    LayoutMemory::save(layout);
}
