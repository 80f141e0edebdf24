/*
 * Builds the book commands on the given window, each with an object name, caption, tooltip and
 * optional shortcut, and the two context menus that offer them. The list menu offers delete and
 * add. The editor menu offers the editor's delete, edit and the attachment action passed in. make
 * keeps none of the pointers: they are returned in the struct, and the actions and menus are
 * created with the window as parent.
 */
#include "books/BookActions.h"
#include "widgets/CommandItems.h"

#include <QAction>
#include <QWidget>
#include <QMenu>

BookActions BookActions::make(QWidget *window, QAction *addAttachment)
{
    using CommandItems::addItem;
    using CommandItems::makeAction;
    // Shared by both refresh actions, which also both take F5.
    const QString refreshTip = QStringLiteral("重新读取本页的列表");
    // Del is shown in the menus; the key is the grid's (the main window's keyboard).
    const QKeySequence del(QKeySequence::Delete);
    // Value-initialised, so every pointer starts null before the assignments below.
    BookActions actions{};
    actions.add = makeAction(window, "hetongadd", QStringLiteral("新增图书"),
                             QStringLiteral("打开“新增图书”页录入图书"), QKeySequence::New);
    actions.remove = makeAction(window, "htdel", QStringLiteral("删除"),
                                QStringLiteral("删除列表中选中的图书和它的附件"), del);
    actions.edit = makeAction(window, "hetongedit", QStringLiteral("修改"),
                              QStringLiteral("把列表中选中的图书读入编辑区修改"));
    actions.refresh = makeAction(window, "htshua", QStringLiteral("合同刷新"), refreshTip, Qt::Key_F5);
    actions.search = makeAction(window, "htcha", QStringLiteral("模糊查找"),
                                QStringLiteral("查找标题或摘要中含有搜索框文字的图书（回车）"));
    // Unlike htshua, this action's caption is its object name.
    actions.editorRefresh = makeAction(window, "ht2shua", QStringLiteral("ht2shua"), refreshTip, Qt::Key_F5);
    actions.editorRemove = makeAction(window, "ht2del", QStringLiteral("删除"),
                                      QStringLiteral("删除列表中选中的图书和它的附件"), del);
    actions.batchImport = makeAction(
        window, "pldaoru", QStringLiteral("批量导入电子书"),
        QStringLiteral("把一个文件夹里的电子书都导入选中的分类；也可以把文件夹拖到分类树或图书列表上"));
    actions.batchExport = makeAction(window, "pldaochu", QStringLiteral("导出电子书"),
                                     QStringLiteral("把列表中或选中分类中的图书的文件写到一个文件夹里"));
    // Menu items appear in the order they are added, so delete comes before add on this menu.
    actions.listMenu = CommandItems::makeMenu(window, "PopupMenu2");
    addItem(actions.listMenu, "N11", actions.remove);
    addItem(actions.listMenu, "N10", actions.add);
    actions.editorMenu = CommandItems::makeMenu(window, "PopupMenu5");
    addItem(actions.editorMenu, "MenuItem5", actions.editorRemove);
    addItem(actions.editorMenu, "MenuItem8", actions.edit);
    // The attachment action is owned by the caller and only listed here, after edit.
    addItem(actions.editorMenu, "N13", addAttachment);
    return actions;
}
