// The main window's remembered layout: size and place, the tree's width, the page and the category
// the user left, back at the next login.
#include "app/Formmain.h"
#include "books/BookListPage.h"
#include "session/LayoutMemory.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"

#include <QScreen>
#include <QSplitter>
#include <QTabWidget>

void Tmain::restoreWindowLayout()
{
    const LayoutMemory::Layout saved = LayoutMemory::load();
    if (!saved.geometry.isEmpty())
        QWidget::restoreGeometry(saved.geometry); // the caller then fits it to the screen as it is now
    // A width left on a larger screen gives the pages at least half of this one.
    const QScreen *shownOn = screen();
    const int widest = shownOn ? shownOn->availableGeometry().width() / 2 : 201;
    const int narrowest = m_categories->tree()->minimumWidth();
    if (saved.treeWidth && *saved.treeWidth >= narrowest)
        holdTreeWidth(qMax(narrowest, qMin(*saved.treeWidth, widest)));
}

// The splitter shares out room by the sizes it was last given, taking from both sides alike when
// the room is short. So the tree is given its width and the pages next to nothing: the pages alone
// take what the window gives or takes. And the splitter is never narrower than the tree and the
// pages' least width: on a small screen the pages scroll rather than squeeze the tree.
void Tmain::holdTreeWidth(int width)
{
    m_splitter->setMinimumWidth(width + m_splitter->handleWidth() + m_pages->minimumSizeHint().width());
    m_splitter->setSizes({width, 1});
}

void Tmain::restoreSelection()
{
    const LayoutMemory::Layout saved = LayoutMemory::load();
    // Only where the user has not chosen already while the tree was loading. The category goes
    // through the tree's own selection, so its labels and the book list follow as after a click.
    TTreeUtils *loader = m_categories->loader();
    CategoryTreeView *tree = m_categories->tree();
    if (saved.category && loader && !loader->selectedNode().isValid()) {
        const QModelIndex node = tree->indexOf(*saved.category);
        if (node.isValid()) {
            tree->scrollTo(node);
            tree->setCurrentIndex(node);
        }
    }
    // The page last: its refresh, run by the switch, loads its list.
    if (m_pages->currentWidget() != m_bookListPage)
        return;
    for (int index = 0; index < m_pages->count(); ++index)
        if (m_pages->widget(index)->objectName() == saved.page && m_pages->isTabVisible(index))
            m_pages->setCurrentIndex(index);
}

void Tmain::saveLayout()
{
    LayoutMemory::Layout layout;
    layout.geometry = saveGeometry();
    if (m_pages->isVisible()) // without a page the tree fills the window: not a width the user chose
        layout.treeWidth = m_categories->tree()->width();
    if (QWidget *page = m_pages->currentWidget())
        layout.page = page->objectName();
    // While the tree is still loading nothing is selected yet: the category remembered stays.
    TTreeUtils *loader = m_categories->loader();
    if (loader && !loader->isLoading() && loader->selectedNode().isValid())
        layout.category = loader->getSelNodeIndex();
    LayoutMemory::save(layout);
}
