// The book commands that switch the window's pages; the book pages do the rest.
#include "app/Formmain.h"
#include "session/Session.h"
#include "tree/TreeUtils.h"

#include <QTabWidget>

int Tmain::selectedCategory() const { return TreeUtil ? TreeUtil->getSelNodeIndex() : -1; }

void Tmain::hetongaddExecute()
{
    m_session.requireRight("hetongadd");
    RzPageControl1->setCurrentWidget(TabSheet4);
    m_bookPage->startNew();
}

void Tmain::hetongeditExecute()
{
    m_session.requireRight("hetongedit");
    RzPageControl1->setCurrentWidget(TabSheet4);
    m_bookPage->loadListBook();
}

void Tmain::searchAsTyped()
{
    // Only while the list is on screen: what is typed searches the list the user is looking at.
    if (RzPageControl1->currentWidget() == TabSheet1)
        htcha->trigger();
}
