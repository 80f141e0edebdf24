// The main window's export, import, workbook import, backup and restore.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/WorkFolder.h"
#include "app/formshuju.h"
#include "exchange/AuthorExchange.h"
#include "exchange/Backup.h"
#include "exchange/ImportProgressWindow.h"
#include "exchange/WorkbookImport.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QRadioButton>

using exchange::AuthorFormat;
using exchange::ImportResult;

namespace {

enum class WorkbookTable { Authors, Categories };

// Reads the first worksheet into authors or top-level categories and tells the user how it went.
// With a tree, the categories are reloaded after the import.
void runWorkbookImport(QWidget *window, WorkbookTable table, TTreeUtils *tree)
{
    const QString file = Dialogs::openFileName(QStringLiteral("请选择相应的Excel文件"), QStringLiteral("Excel(*.xls *.xlsx)"));
    if (file.isEmpty())
        return;
    ImportResult result;
    {
        ImportProgressWindow progress(window, QStringLiteral("行"));
        FDConnection &connection = forms::login->FDConnection1;
        result = table == WorkbookTable::Authors
                     ? exchange::importAuthorsFromWorkbook(connection, file, progress.callback())
                     : exchange::importCategoriesFromWorkbook(connection, file, progress.callback());
    }
    // The rows before a failing one are kept, so they are shown at once too.
    if (tree && (result.ok() || result.count > 0))
        tree->FillTree();
    if (result.ok())
        Dialogs::messageBox(QStringLiteral("数据导入成功!"), QStringLiteral("警告"), Dialogs::Icon::Warning, Dialogs::Ok);
    else if (result.line == 0) // the workbook could not be opened or read: nothing was written
        Dialogs::error(result.error);
    else // names the failing row and how many rows before it came in
        Dialogs::messageBox(QStringLiteral("导入数据出错！请检查文件的格式是否正确！\n") + result.error,
                            QStringLiteral("提示信息"), Dialogs::Icon::Information);
}

} // namespace

void Tmain::setupExchangeCommands()
{
    const std::pair<QAction *, void (Tmain::*)()> commands[] = {
        {daochu, &Tmain::daochuExecute},   {daoru, &Tmain::daoruExecute},   {daoexcl, &Tmain::daoexclExecute},
        {daofenlei, &Tmain::daofenleiExecute}, {beifen, &Tmain::beifenExecute}, {huifu, &Tmain::huifuExecute},
    };
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this, guarded([this, handler] { (this->*handler)(); }));
}

void Tmain::daochuExecute()
{
    requireRight("daochu");
    const bool csv = RadioButton1->isChecked();
    const QString file = csv ? Dialogs::saveFileName({}, QStringLiteral("(*.csv,逗号分隔文本) (*.csv)"), QStringLiteral("csv"))
                             : Dialogs::saveFileName({}, QStringLiteral("(*.XML,超文本) (*.XML)"), QStringLiteral("XML"));
    if (file.isEmpty())
        return;
    const exchange::ExportResult result =
        exchange::exportAuthors(*forms::shuju->FDQuery1, file, csv ? AuthorFormat::Csv : AuthorFormat::Xml);
    if (!result.ok()) {
        Dialogs::error(result.error);
        return;
    }
    Dialogs::showMessage(QStringLiteral("导出文件成功"));
}

void Tmain::daoruExecute()
{
    requireRight("daoru");
    const bool csv = RadioButton1->isChecked();
    const QString file =
        Dialogs::openFileName({}, csv ? QStringLiteral("逗号分隔文本(*.csv)") : QStringLiteral("超文本(*.XML)"));
    if (file.isEmpty())
        return;
    ImportResult result;
    {
        ImportProgressWindow progress(this, csv ? QStringLiteral("行") : QStringLiteral("条记录"));
        result = csv ? forms::shuju->SaveToDB(forms::shuju->FDQuery1, file, progress.callback())
                     : exchange::importAuthorsXml(forms::login->FDConnection1, file, progress.callback());
    }
    // The error names the failing line or record and how many came in before it.
    if (!result.ok()) {
        Dialogs::error(result.error);
        return;
    }
    Dialogs::showMessage(csv ? QStringLiteral("导入CSV成功") : QStringLiteral("导入XML文件成功"));
}

void Tmain::daoexclExecute()
{
    requireRight("daoexcl");
    runWorkbookImport(this, WorkbookTable::Authors, nullptr);
}

void Tmain::daofenleiExecute()
{
    requireRight("daofenlei");
    runWorkbookImport(this, WorkbookTable::Categories, TreeUtil);
}

void Tmain::beifenExecute()
{
    requireRight("beifen");
    exchange::backupDatabase(forms::login->FDConnection1, WorkFolder::path(WorkFolder::backupName()));
    Dialogs::showMessage(QStringLiteral("备份文件文件为：Zendok.bak 已经生成！"));
}

void Tmain::huifuExecute()
{
    requireRight("huifu");
    exchange::restoreDatabase(forms::login->FDConnection1, WorkFolder::path(WorkFolder::backupName()));
    Dialogs::showMessage(QStringLiteral("备份文件已经恢复，请重新登录！"));
}
