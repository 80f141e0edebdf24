#include "exchange/ImportExportCommands.h"
#include "exchange/AuthorExchange.h"
#include "exchange/ExchangeActions.h"
#include "exchange/WorkbookImport.h"
#include "platform/BlobStream.h"
#include "platform/Dialogs.h"
#include "platform/FDQuery.h"
#include "platform/Guard.h"
#include "platform/JobProgress.h"
#include "widgets/JobProgressWindow.h"

#include <QAction>
#include <QDir>
#include <QStringList>
#include <memory>
#include <optional>

using exchange::AuthorFormat;
using exchange::ImportReport;

namespace {

// Runs an import, every pass over the file included, on a worker thread behind the progress
// window, with a cancel button; the window goes on painting meanwhile. The worker runs at the
// window's own priority: a lowered one lets any busy program on the machine starve the import. The
// window polls the progress on a timer, so the worker never queues an event per row. The worker uses
// the program's connection, held for the whole import, so the lists on screen keep their reads.
Result<ImportReport> importInBackground(QWidget *window,
                                        const std::function<Result<ImportReport>(JobProgress &)> &import)
{
    JobProgress progress;
    std::optional<Result<ImportReport>> result;
    maintenance::runWithProgress(window, QStringLiteral("导入"), QStringLiteral("正在导入，请稍候……"),
                                 progress, true, [&] { result = import(progress); });
    return *result;
}

// A cancelled import stored nothing, which its message says; it is no error.
void showFailure(const Result<ImportReport> &result)
{
    if (result.cancelled())
        Dialogs::showMessage(result.error());
    else
        Dialogs::error(result.error());
}

// Whether rows came in that the list or tree on screen should show: the rows before a failing one
// are kept too.
bool rowsCameIn(const Result<ImportReport> &result)
{
    return result && (result->complete() || result->count > 0);
}

// The line under an import's success: how many rows came in, and how many were left out.
QString countLine(const ImportReport &report)
{
    QString line = report.count == 0 && report.skipped == 0
                       ? QStringLiteral("文件中没有可导入的记录，导入了 0 条记录。")
                       : QStringLiteral("导入了 %1 条记录。").arg(report.count);
    if (report.skipped > 0)
        line += QStringLiteral("跳过了 %1 条同名作者已有的记录。").arg(report.skipped);
    return u'\n' + line;
}

// An author import, run with the filter that decides which rows it writes.
using AuthorImport = std::function<Result<ImportReport>(JobProgress &, const exchange::RowFilter &)>;

// Authors already present under the same name: a first pass over the file, writing nothing, counts
// the rows that name one, and the user chooses whether they are imported again. The filter for the
// import; nothing when the user gave up or the file cannot be read (which was shown).
std::optional<exchange::RowFilter> askAboutPresentAuthors(QWidget *window, FDConnection &connection,
                                                          const AuthorImport &import)
{
    auto present = std::make_shared<std::optional<exchange::PresentAuthors>>();
    int rows = 0;
    QStringList names;
    const Result<ImportReport> scan = importInBackground(window, [&](JobProgress &progress) {
        return import(progress, [&](const QVariantList &row) {
            if (!*present) // read once the file is open and the import holds the connection
                present->emplace(connection);
            if ((*present)->has(row)) {
                ++rows;
                if (names.size() < 5 && !names.contains(row.first().toString().trimmed()))
                    names.append(row.first().toString().trimmed());
            }
            return false; // this pass only looks
        });
    });
    if (!scan) {
        showFailure(scan);
        return std::nullopt;
    }
    if (rows == 0)
        return exchange::RowFilter();
    const QString question = QStringLiteral("文件中有 %1 条记录的作者在作者资料中已有同名记录（%2%3）。\n"
                                            "选“是”跳过这些记录，选“否”仍然全部导入，选“取消”不导入。")
                                 .arg(rows)
                                 .arg(names.join(u'、'))
                                 .arg(rows > names.size() ? QStringLiteral("等") : QString());
    switch (Dialogs::messageBox(question, QStringLiteral("提示"), Dialogs::Icon::Question,
                                Dialogs::Yes | Dialogs::No | Dialogs::Cancel)) {
    case Dialogs::Yes:
        return exchange::RowFilter([present](const QVariantList &row) { return !(*present)->has(row); });
    case Dialogs::No:
        return exchange::RowFilter();
    default:
        return std::nullopt;
    }
}

} // namespace

ImportExportCommands::ImportExportCommands(FDConnection &connection, FDQuery &work, Window window,
                                           QObject *parent)
    : QObject(parent), m_connection(connection), m_work(work), m_window(std::move(window))
{
    setObjectName(QStringLiteral("importExportCommands"));
}

void ImportExportCommands::connectActions(const ExchangeActions &actions)
{
    const std::pair<QAction *, void (ImportExportCommands::*)()> commands[] = {
        {actions.exportAuthors, &ImportExportCommands::exportAuthors},
        {actions.importAuthors, &ImportExportCommands::importAuthors},
        {actions.importAuthorWorkbook, &ImportExportCommands::importAuthorsFromWorkbook},
        {actions.importCategories, &ImportExportCommands::importCategoriesFromWorkbook},
    };
    // The handler is captured through a copy: clang before 16 cannot capture a structured binding.
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this, guarded([this, run = handler] { (this->*run)(); }));
}

void ImportExportCommands::exportAuthors()
{
    m_window.requireRight("daochu");
    const bool csv = m_window.csvChosen();
    // Exports are clear text: they start beside the database, not wherever the dialog was last.
    const QString folder = QDir::currentPath();
    const QString file = csv ? Dialogs::saveFileName({}, QStringLiteral("(*.csv,逗号分隔文本) (*.csv)"),
                                                     QStringLiteral("csv"), folder)
                             : Dialogs::saveFileName({}, QStringLiteral("(*.XML,超文本) (*.XML)"),
                                                     QStringLiteral("XML"), folder);
    if (file.isEmpty())
        return;
    const Result<int> written =
        exchange::exportAuthors(m_work, file, csv ? AuthorFormat::Csv : AuthorFormat::Xml);
    if (!written) {
        Dialogs::error(written.error());
        return;
    }
    Dialogs::showMessage(QStringLiteral("导出文件成功"));
}

void ImportExportCommands::importAuthors()
{
    m_window.requireRight("daoru");
    const bool csv = m_window.csvChosen();
    const QString file = Dialogs::openFileName({}, csv ? QStringLiteral("逗号分隔文本(*.csv)")
                                                       : QStringLiteral("超文本(*.XML)"));
    if (file.isEmpty())
        return;
    m_work.Close(); // here, where its list may listen: on the worker it is closed already
    const AuthorImport import = [&](JobProgress &progress, const exchange::RowFilter &filter) {
        return exchange::importAuthors(m_work, file, csv ? AuthorFormat::Csv : AuthorFormat::Xml, {},
                                       &progress, filter);
    };
    const std::optional<exchange::RowFilter> filter =
        askAboutPresentAuthors(m_window.widget, m_connection, import);
    if (!filter)
        return;
    const Result<ImportReport> result =
        importInBackground(m_window.widget, [&](JobProgress &progress) { return import(progress, *filter); });
    if (rowsCameIn(result))
        m_window.authorsImported();
    if (!result) {
        showFailure(result);
        return;
    }
    // The reason names the failing line or record and how many came in before it.
    if (!result->complete()) {
        Dialogs::error(result->stopReason);
        return;
    }
    Dialogs::showMessage((csv ? QStringLiteral("导入CSV成功") : QStringLiteral("导入XML文件成功")) +
                         countLine(*result));
}

void ImportExportCommands::importAuthorsFromWorkbook()
{
    m_window.requireRight("daoexcl");
    importWorkbook(Table::Authors);
}

void ImportExportCommands::importCategoriesFromWorkbook()
{
    m_window.requireRight("daofenlei");
    importWorkbook(Table::Categories);
}

// Reads the first worksheet into authors or top-level categories and tells the user how it went.
// Afterwards the tree or the author list on screen shows the new rows.
void ImportExportCommands::importWorkbook(Table table)
{
    const QString file =
        Dialogs::openFileName(QStringLiteral("请选择相应的Excel文件"), QStringLiteral("Excel(*.xls *.xlsx)"));
    if (file.isEmpty())
        return;
    exchange::RowFilter filter;
    if (table == Table::Authors) {
        const std::optional<exchange::RowFilter> chosen = askAboutPresentAuthors(
            m_window.widget, m_connection, [&](JobProgress &progress, const exchange::RowFilter &rows) {
                return exchange::importAuthorsFromWorkbook(m_connection, file, {}, &progress, rows);
            });
        if (!chosen)
            return;
        filter = *chosen;
    }
    const Result<ImportReport> result = importInBackground(m_window.widget, [&](JobProgress &progress) {
        return table == Table::Authors
                   ? exchange::importAuthorsFromWorkbook(m_connection, file, {}, &progress, filter)
                   : exchange::importCategoriesFromWorkbook(m_connection, file, {}, &progress);
    });
    if (rowsCameIn(result)) {
        if (table == Table::Categories)
            m_window.categoriesImported();
        else
            m_window.authorsImported();
    }
    if (!result)             // the workbook could not be opened or read, or the user stopped it:
        showFailure(result); // nothing was written
    else if (result->complete())
        Dialogs::messageBox(QStringLiteral("数据导入成功!") + countLine(*result), QStringLiteral("警告"),
                            Dialogs::Icon::Warning, Dialogs::Ok);
    else // names the failing row and how many rows before it came in
        Dialogs::messageBox(QStringLiteral("导入数据出错！请检查文件的格式是否正确！\n") + result->stopReason,
                            QStringLiteral("提示信息"), Dialogs::Icon::Information);
}
