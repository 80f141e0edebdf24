// The main window's keyboard: standard keys for its commands. Every key runs its command's action or
// button, so a command the account may not use (its action or button disabled) does not run by its
// key either, and its handler checks the right again as it does for a click. Enter and search as
// you type in the search box are the book list's (books/BookCommands).
#include "app/Formmain.h"
#include "authors/AuthorCommands.h"
#include "authors/AuthorPage.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "platform/DBGridEh.h"
#include "users/AccountCommands.h"
#include "users/AccountPage.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>

namespace {
QShortcut *shortcut(QWidget *owner, const QKeySequence &keys, const char *name,
                    Qt::ShortcutContext context = Qt::WindowShortcut)
{
    auto *key = new QShortcut(keys, owner);
    key->setObjectName(QString::fromLatin1(name));
    key->setContext(context);
    return key;
}
} // namespace

void Tmain::createShortcuts()
{
    // An action's key works only once the action is added to the window. The menu items that show
    // the key only display it (app/FormmainLayout.cpp), so the key has one owner.
    addAction(m_bookActions.add);

    connect(shortcut(this, QKeySequence(Qt::Key_F5), "refreshKey"), &QShortcut::activated, this, [this] {
        if (QAction *refresh = refreshActionOf(m_pages->currentWidget()))
            refresh->trigger();
    });

    connect(shortcut(this, QKeySequence::Save, "saveKey"), &QShortcut::activated, this, [this] {
        const QWidget *page = m_pages->currentWidget();
        QPushButton *save = page == m_bookPage      ? m_bookPage->saveButton
                            : page == m_authorPage  ? m_authorPage->saveButton
                            : page == m_accountPage ? m_accountPage->saveButton
                                                    : nullptr;
        if (save && save->isVisible())
            save->click(); // a disabled button ignores it
    });

    connect(shortcut(this, QKeySequence::Find, "findKey"), &QShortcut::activated, this, [this] {
        if (!m_bookActions.search->isEnabled() || !m_pages->isTabVisible(m_pages->indexOf(m_bookListPage)))
            return;
        m_pages->setCurrentWidget(m_bookListPage);
        m_bookListPage->searchEdit->setFocus(Qt::ShortcutFocusReason);
        m_bookListPage->searchEdit->selectAll();
    });

    // Del belongs to the grid that has the focus: in an edit it keeps deleting characters.
    const std::pair<DBGridEh *, QAction *> deletes[] = {
        {m_bookListPage->bookGrid, m_bookActions.remove},
        {m_authorPage->authorGrid, m_authorCommands->remove()},
        {m_accountPage->accountGrid, m_accountCommands->removeAccount()},
        {m_bookPage->bookGrid, m_bookActions.editorRemove}};
    for (const auto &[grid, action] : deletes) {
        QAction *command = action; // a structured binding cannot be captured before C++20
        connect(shortcut(grid, QKeySequence::Delete, "deleteKey", Qt::WidgetWithChildrenShortcut),
                &QShortcut::activated, command, [command] { command->trigger(); });
    }
}
