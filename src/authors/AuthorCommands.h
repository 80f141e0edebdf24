#pragma once
#include <QList>
#include <QObject>

struct PageContext;
class AuthorPage;
class QAction;
class QMenu;
class QWidget;

// The author subsystem's commands: the actions wanglaisua (refresh), wldwedit and wanglaidel, the
// author grid's context menu PopupMenu3, and the page 作者资料 that runs them. The actions belong to
// the window they are made for (its keys and rights find them there); the window only shows them.
class AuthorCommands : public QObject {
    Q_OBJECT
public:
    explicit AuthorCommands(QWidget *window);

    // The page, once the catalogue is open; made once.
    AuthorPage *createPage(const PageContext &context, QWidget *parent);
    AuthorPage *page() const { return m_page; }

    QAction *refresh() const { return m_refresh; }
    QAction *edit() const { return m_edit; }
    QAction *remove() const { return m_remove; }
    QMenu *gridMenu() const { return m_gridMenu; }

private:
    QAction *m_refresh;
    QAction *m_edit;
    QAction *m_remove;
    QMenu *m_gridMenu;
    AuthorPage *m_page = nullptr;
};
