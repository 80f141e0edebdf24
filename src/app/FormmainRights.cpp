// The logged-in account's rights on the main window, enforced by users/RightsEnforcement.
#include "app/Formmain.h"
#include "session/Rights.h"
#include "session/Session.h"
#include "tree/CategoryTreeView.h"
#include "users/RightsEnforcement.h"

#include <QTabWidget>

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
} // namespace

void Tmain::applyRights()
{
    const Rights::AccountRights *rights = m_session.rights();
    if (!rights)
        return; // nobody logged in: nothing is restricted
    QList<RightsEnforcement::PageRefresh> pages;
    for (const PageCommand &page : pageCommands)
        pages.append({this->*page.page, page.refresh});
    RightsEnforcement::apply(this, *rights, TreeView1, RzPageControl1, pages);
}
