/*
 * Builds one window's attachment commands. Each comes from CommandItems::makeAction with the
 * window, an object name, a caption and a tip. The strip's menu then gets remove and add, while
 * edit and addToBook are made but left off it.
 */
#include "attachments/AttachmentActions.h"
#include "widgets/CommandItems.h"

#include <QAction>
#include <QWidget>
#include <QMenu>

AttachmentActions AttachmentActions::make(QWidget *window)
{
    using CommandItems::makeAction;
    // Value-initialized, so any member not set below stays null.
    AttachmentActions actions{};
    actions.remove =
        makeAction(window, "fudel", QStringLiteral("附件删除"), QStringLiteral("删除附件栏中选中的附件"));
    actions.edit = makeAction(window, "fuedit", QStringLiteral("附件修改"),
                              QStringLiteral("用新选的文件替换附件栏中选中的附件"));
    actions.add = makeAction(window, "fuadd", QStringLiteral("附件新增"),
                             QStringLiteral("选择文件，添加为当前图书的附件"));
    actions.addToBook =
        makeAction(window, "addfu", QStringLiteral("添加附件"),
                   QStringLiteral("选择文件，添加为当前图书的附件；也可以把文件拖到本页或附件栏上"));
    actions.stripMenu = CommandItems::makeMenu(window, "PopupMenu6");
    CommandItems::addItem(actions.stripMenu, "MenuItem9", actions.remove);
    CommandItems::addItem(actions.stripMenu, "N12", actions.add);
    return actions;
}
