/*
 * Creates the author commands and their grid context menu on the window that owns them, and hands
 * them to the author page when that page is first made. The menu holds the remove and edit actions
 * in that order.
 */
#include "authors/AuthorCommands.h"
#include "authors/AuthorPage.h"
#include "widgets/CommandItems.h"

#include <QAction>
#include <QMenu>

AuthorCommands::AuthorCommands(QWidget *window) : QObject(window)
{
    using CommandItems::makeAction;
    m_refresh = makeAction(window, "wanglaisua", QStringLiteral("往来单位刷"),
                           QStringLiteral("重新读取本页的列表"), Qt::Key_F5);
    // Del is shown in the menu; the key is the grid's (the main window's keyboard).
    m_remove = makeAction(window, "wanglaidel", QStringLiteral("删除"),
                          QStringLiteral("删除列表中选中的作者"), QKeySequence::Delete);
    m_edit = makeAction(window, "wldwedit", QStringLiteral("修改"),
                        QStringLiteral("把列表中选中的作者读入编辑区修改"));
    m_gridMenu = CommandItems::makeMenu(window, "PopupMenu3");
    CommandItems::addItem(m_gridMenu, "MenuItem6", m_remove);
    CommandItems::addItem(m_gridMenu, "MenuItem7", m_edit);
}

AuthorPage *AuthorCommands::createPage(const PageContext &context, QWidget *parent)
{
    // Later calls return the first page; their context and parent are not used.
    if (!m_page)
        m_page = new AuthorPage(context, m_refresh, m_edit, m_remove, m_gridMenu, parent);
    return m_page;
}
