// The main window's keyboard: standard keys for its commands, Enter and search as you type in the
// search box. Every key runs its command's action or button, so a command the account may not use
// (its action or button disabled) does not run by its key either, and its handler checks the right
// again as it does for a click.
#include "app/Formmain.h"
#include "authors/AuthorPage.h"
#include "platform/DBGridEh.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>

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
    addAction(hetongadd);

    connect(shortcut(this, QKeySequence(Qt::Key_F5), "refreshKey"), &QShortcut::activated, this, [this] {
        if (QAction *refresh = refreshActionOf(RzPageControl1->currentWidget()))
            refresh->trigger();
    });

    connect(shortcut(this, QKeySequence::Save, "saveKey"), &QShortcut::activated, this, [this] {
        const QWidget *page = RzPageControl1->currentWidget();
        QPushButton *save = page == TabSheet4   ? m_bookPage->saveButton
                            : page == TabSheet2 ? m_authorPage->saveButton
                            : page == TabSheet3 ? m_accountPage->saveButton
                                                : nullptr;
        if (save && save->isVisible())
            save->click(); // a disabled button ignores it
    });

    connect(shortcut(this, QKeySequence::Find, "findKey"), &QShortcut::activated, this, [this] {
        if (!htcha->isEnabled() || !RzPageControl1->isTabVisible(RzPageControl1->indexOf(TabSheet1)))
            return;
        RzPageControl1->setCurrentWidget(TabSheet1);
        m_bookListPage->searchEdit->setFocus(Qt::ShortcutFocusReason);
        m_bookListPage->searchEdit->selectAll();
    });

    // Del belongs to the grid that has the focus: in an edit it keeps deleting characters.
    const std::pair<DBGridEh *, QAction *> deletes[] = {{m_bookListPage->bookGrid, htdel},
                                                        {m_authorPage->authorGrid, wanglaidel},
                                                        {m_accountPage->accountGrid, yonghdel},
                                                        {m_bookPage->bookGrid, ht2del}};
    for (const auto &[grid, action] : deletes) {
        QAction *command = action; // a structured binding cannot be captured before C++20
        connect(shortcut(grid, QKeySequence::Delete, "deleteKey", Qt::WidgetWithChildrenShortcut),
                &QShortcut::activated, command, [command] { command->trigger(); });
    }

    // Typing searches once the keys pause, while the list is on screen.
    connect(m_bookListPage->searchTimer, &QTimer::timeout, this, [this] { searchAsTyped(); });
}
