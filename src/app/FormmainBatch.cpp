// The main window's side of the batch import and export of e-books (books/BatchCommands).
#include "app/Formmain.h"
#include "app/ReloadShown.h"
#include "books/BatchCommands.h"
#include "platform/DBGridEh.h"
#include "platform/PageContext.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QTabWidget>

// Builds the batch import and export commands from what they read off the window at run time: the
// selected category, the tree node's caption (empty while TreeUtil is null), the book list only
// while TabSheet1 or TabSheet4 is in front, and a reload of the shown data after a run.
void Tmain::setupBatchCommands()
{
    // The commands object is parented to the window, which owns it; no pointer to it is kept here.
    new BatchCommands(pageContext(),
                      {m_bookActions.batchImport,
                       m_bookActions.batchExport,
                       StatusBar1,
                       this,
                       [this] { return selectedCategory(); },
                       [this] { return TreeUtil ? TreeUtil->getSelNodeCaption() : QString(); },
                       [this]() -> FDQuery * {
                           QWidget *shown = RzPageControl1->currentWidget();
                           // On any other page the callback gives null rather than the shared list
                           // query.
                           return shown == TabSheet1 || shown == TabSheet4 ? &m_bookListPage->bookList()
                                                                           : nullptr;
                       },
                       [this](bool) { reloadShownData(this); },
                       {TreeView1->viewport(), m_bookListPage->bookGrid->viewport()}},
                      this);
}
