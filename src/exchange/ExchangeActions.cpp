#include "exchange/ExchangeActions.h"
#include "widgets/CommandItems.h"

#include <QAction>
#include <QWidget>

ExchangeActions ExchangeActions::make(QWidget *window)
{
    using CommandItems::makeAction;
    ExchangeActions actions{};
    actions.importAuthors =
        makeAction(window, "daoru", QStringLiteral("导入"), QStringLiteral("从所选格式的文件导入作者资料"));
    actions.exportAuthors = makeAction(window, "daochu", QStringLiteral("导出"),
                                       QStringLiteral("把作者资料导出为所选格式的文件"));
    actions.importAuthorWorkbook = makeAction(window, "daoexcl", QStringLiteral("导入数据"),
                                              QStringLiteral("从Excel工作簿导入作者资料"));
    actions.importCategories = makeAction(window, "daofenlei", QStringLiteral("导入分类"),
                                          QStringLiteral("从Excel工作簿导入图书分类"));
    actions.backup = makeAction(window, "beifen", QStringLiteral("备份"),
                                QStringLiteral("把整个数据库复制为备份文件Zendok.bak"));
    actions.restore = makeAction(window, "huifu", QStringLiteral("恢复备份"),
                                 QStringLiteral("用备份文件Zendok.bak替换现在的数据库"));
    return actions;
}
