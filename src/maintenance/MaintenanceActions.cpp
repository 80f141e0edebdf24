/*
 * Builds the window's two maintenance commands through CommandItems::makeAction, each from a short
 * identifier, a title and a longer description, and returns them together by value.
 */
#include "maintenance/MaintenanceActions.h"
#include "widgets/CommandItems.h"

#include <QAction>
#include <QWidget>

MaintenanceActions MaintenanceActions::make(QWidget *window)
{
    using CommandItems::makeAction;
    MaintenanceActions actions{};
    actions.compact = makeAction(window, "yasuo", QStringLiteral("压缩数据库"),
                                 QStringLiteral("重建数据库文件，把删除图书和附件后空出的磁盘空间还给系统"));
    actions.rebuildFullText = makeAction(
        window, "suoyin", QStringLiteral("重建全文索引"),
        QStringLiteral("在后台重新读取所有附件（PDF、EPUB、MOBI、DJVU、FB2、文本文件）的正文，供“全文”查找"));
    return actions;
}
