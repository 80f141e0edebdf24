// The logged-in account's rights on the main window, enforced by users/RightsEnforcement.
#include "app/Formmain.h"
#include "app/Formlogin.h"
#include "app/Startup.h"
#include "tree/CategoryTreeView.h"
#include "session/Rights.h"
#include "users/RightsEnforcement.h"

#include <QTabWidget>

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
} // namespace

bool Tmain::hasRight(const char *command) const
{
    return RightsEnforcement::allows(rightsSession ? &rightsSession->rights : nullptr, command);
}

void Tmain::requireRight(const char *command) const
{
    RightsEnforcement::require(rightsSession ? &rightsSession->rights : nullptr, command);
}

void Tmain::applyRights(int account)
{
    m_account = account;
    auto session = std::make_shared<RightsSession>();
    session->rights = Rights::load(forms::login->FDConnection1, account);
    rightsSession = session;
    QList<RightsEnforcement::PageRefresh> pages;
    for (const PageCommand &page : pageCommands)
        pages.append({this->*page.page, page.refresh});
    RightsEnforcement::apply(this, session->rights, TreeView1, RzPageControl1, pages);
}

void Tmain::dropRights()
{
    m_account = 0;
    // No right at all: an empty session would be the state before the first login, which allows all.
    auto session = std::make_shared<RightsSession>();
    session->rights = Rights::AccountRights::none();
    rightsSession = session;
}
