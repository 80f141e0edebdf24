// The logged-in account's rights on the main window, enforced by users/RightsEnforcement.
#include "app/Formmain.h"
#include "authors/AuthorPage.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "session/Rights.h"
#include "session/Session.h"
#include "tree/CategoryPage.h"
#include "tree/CategoryTreeView.h"
#include "users/AccountPage.h"
#include "users/PermissionPage.h"
#include "users/RightsEnforcement.h"

#include <QTabWidget>

void Tmain::applyRights()
{
    const Rights::AccountRights *rights = m_session.rights();
    if (!rights)
        return; // nobody logged in: nothing is restricted
    // Each page is shown when the right of its refresh command is there.
    const QList<RightsEnforcement::PageRefresh> pages{{m_bookListPage, "htshua"},
                                                      {m_authorPage, "wanglaisua"},
                                                      {m_accountPage, "yonghushua"},
                                                      {m_bookPage, "ht2shua"},
                                                      {m_permissionPage, "quanxian"}};
    RightsEnforcement::apply(this, *rights, m_categories->tree(), m_pages, pages);
}
