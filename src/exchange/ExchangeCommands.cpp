// The main window's export, import, workbook import, backup and restore.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/WorkFolder.h"
#include "app/formshuju.h"
#include "exchange/AuthorExchange.h"
#include "exchange/Backup.h"
#include "exchange/ImportProgressWindow.h"
#include "exchange/ReloadShown.h"
#include "exchange/WorkbookImport.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "security/DatabasePasswordPrompt.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
#include <QTabWidget>

using exchange::AuthorFormat;
using exchange::ImportResult;

namespace {

enum class WorkbookTable { Authors, Categories };

// The command that loads the list of the page on screen, as a page switch runs it; null when the
// page shown is one the account may not view.
QAction *refreshOfShownPage(Tmain *w)
{
    QTabWidget *pages = w->RzPageControl1;
    if (pages->isHidden() || !pages->isTabVisible(pages->currentIndex()))
        return nullptr;
    QWidget *page = pages->currentWidget();
    const std::pair<QWidget *, QAction *> refreshes[] = {
        {w->TabSheet1, w->htshua},  {w->TabSheet2, w->wanglaisua}, {w->TabSheet3, w->yonghushua},
        {w->TabSheet4, w->ht2shua}, {w->TabSheet5, w->quanxian},
    };
    for (const auto &[shown, refresh] : refreshes)
        if (shown == page)
            return refresh;
    return nullptr;
}

// An import added authors: the author list, when its page is the one on screen, shows them at once
// (another page loads its list when it is switched to).
void showImportedAuthors(Tmain *w)
{
    if (w->RzPageControl1->currentWidget() == w->TabSheet2)
        if (QAction *refresh = refreshOfShownPage(w))
            refresh->trigger();
}

// Reads the first worksheet into authors or top-level categories and tells the user how it went.
// Afterwards the tree (when given) or the author list on screen shows the new rows.
void runWorkbookImport(Tmain *window, WorkbookTable table, TTreeUtils *tree)
{
    const QString file =
        Dialogs::openFileName(QStringLiteral("请选择相应的Excel文件"), QStringLiteral("Excel(*.xls *.xlsx)"));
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
    if (result.ok() || result.count > 0) {
        if (table == WorkbookTable::Categories && tree)
            tree->FillTree();
        else if (table == WorkbookTable::Authors)
            showImportedAuthors(window);
    }
    if (result.ok())
        Dialogs::messageBox(QStringLiteral("数据导入成功!"), QStringLiteral("警告"), Dialogs::Icon::Warning,
                            Dialogs::Ok);
    else if (result.line == 0) // the workbook could not be opened or read: nothing was written
        Dialogs::error(result.error);
    else // names the failing row and how many rows before it came in
        Dialogs::messageBox(QStringLiteral("导入数据出错！请检查文件的格式是否正确！\n") + result.error,
                            QStringLiteral("提示信息"), Dialogs::Icon::Information);
}

} // namespace

void reloadShownData(Tmain *window)
{
    if (window->TreeUtil)
        window->TreeUtil->FillTree();
    if (QAction *refresh = refreshOfShownPage(window))
        refresh->trigger();
    runGuarded([window] { window->xianshi(); });
}

void Tmain::setupExchangeCommands()
{
    const std::pair<QAction *, void (Tmain::*)()> commands[] = {
        {daochu, &Tmain::daochuExecute},   {daoru, &Tmain::daoruExecute},
        {daoexcl, &Tmain::daoexclExecute}, {daofenlei, &Tmain::daofenleiExecute},
        {beifen, &Tmain::beifenExecute},   {huifu, &Tmain::huifuExecute},
    };
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this, guarded([this, handler] { (this->*handler)(); }));
}

void Tmain::daochuExecute()
{
    requireRight("daochu");
    const bool csv = RadioButton1->isChecked();
    // Exports are clear text: they start beside the database, not wherever the dialog was last.
    const QString folder = QDir::currentPath();
    const QString file = csv ? Dialogs::saveFileName({}, QStringLiteral("(*.csv,逗号分隔文本) (*.csv)"),
                                                     QStringLiteral("csv"), folder)
                             : Dialogs::saveFileName({}, QStringLiteral("(*.XML,超文本) (*.XML)"),
                                                     QStringLiteral("XML"), folder);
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
    const QString file = Dialogs::openFileName({}, csv ? QStringLiteral("逗号分隔文本(*.csv)")
                                                       : QStringLiteral("超文本(*.XML)"));
    if (file.isEmpty())
        return;
    ImportResult result;
    {
        ImportProgressWindow progress(this, csv ? QStringLiteral("行") : QStringLiteral("条记录"));
        result = csv ? forms::shuju->SaveToDB(forms::shuju->FDQuery1, file, progress.callback())
                     : exchange::importAuthorsXml(forms::login->FDConnection1, file, progress.callback());
    }
    if (result.ok() || result.count > 0) // the records before a failing one are kept
        showImportedAuthors(this);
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
    // A backup made under another database password is restored with that password, asked for.
    const QString kept = exchange::restoreDatabase(
        forms::login->FDConnection1, WorkFolder::path(WorkFolder::backupName()), askInWindow(this));
    // Nothing on screen may go on showing the replaced database.
    reloadShownData(this);
    QString message = QStringLiteral("备份文件已经恢复，请重新登录！");
    if (!kept.isEmpty())
        message += QStringLiteral("\n恢复前的数据库已保存为：") + QFileInfo(kept).fileName();
    Dialogs::showMessage(message);
}
