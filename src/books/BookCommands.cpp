/*
 * Routes the add and edit actions, a double click on the editor grid and the list page's search
 * timer to handlers. Add and edit check the right first, so a missing right stops before any page
 * changes. Then they bring the editor page forward and either start a new book or load the list's
 * current one.
 */
#include "books/BookCommands.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "platform/DBGridEh.h"
#include "platform/Guard.h"

#include <QAction>
#include <QTimer>

BookCommands::BookCommands(PageContext context, const BookActions &actions, Pages pages, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_actions(actions), m_pages(std::move(pages))
{
    setObjectName(QStringLiteral("bookCommands"));
    connect(m_actions.add, &QAction::triggered, this, guarded([this] { hetongaddExecute(); }));
    connect(m_actions.edit, &QAction::triggered, this, guarded([this] { hetongeditExecute(); }));
    connect(m_pages.editor->bookGrid, &DBGridEh::rowDoubleClicked, this,
            guarded([this] { hetongeditExecute(); }));
    connect(m_pages.list->searchTimer, &QTimer::timeout, this, [this] { searchAsTyped(); });
}

void BookCommands::hetongaddExecute()
{
    m_context.requireRight("hetongadd");
    m_pages.show(m_pages.editor);
    m_pages.editor->startNew();
}

void BookCommands::hetongeditExecute()
{
    m_context.requireRight("hetongedit");
    // The page is shown before loading, so a load that fails still leaves the editor page on
    // screen.
    m_pages.show(m_pages.editor);
    m_pages.editor->loadListBook();
}

void BookCommands::searchAsTyped()
{
    // Only while the list is on screen: what is typed searches the list the user is looking at.
    if (m_pages.shown() == m_pages.list)
        m_actions.search->trigger();
}
