#pragma once
#include "books/BookActions.h"
#include "platform/PageContext.h"

#include <QObject>
#include <functional>

class BookEditorPage;
class BookListPage;
class QWidget;

// The book commands that bring a page forward: 新增图书 (hetongadd) and 修改 (hetongedit, or a double
// click on the editor page's grid) show the editor page with a new book or the list's current one;
// typing in the search box searches (htcha) once the keys pause, while the list is on screen. The
// pages do the rest. A child of the window it serves (bookCommands).
class BookCommands : public QObject {
    Q_OBJECT
public:
    struct Pages {
        BookListPage *list;
        BookEditorPage *editor;
        std::function<QWidget *()> shown;    // the page on screen
        std::function<void(QWidget *)> show; // brings a page forward
    };
    BookCommands(PageContext context, const BookActions &actions, Pages pages, QObject *parent);

    void hetongaddExecute();
    void hetongeditExecute();
    void searchAsTyped();

private:
    PageContext m_context;
    BookActions m_actions;
    Pages m_pages;
};
