/*
 * Runs batch import and export of e-book files on a worker thread while the window stays usable.
 * Each command checks its right, refuses while a batch runs and gathers its inputs on the GUI
 * thread: the folder, the category, file-type icons, or the shown list's SQL and parameters.
 * start() then pauses the full-text indexer, shows the status-bar strip and launches a std::thread
 * that runs the work against a shared BatchProgress, while a 200 ms timer redraws the strip from
 * that object. When the work returns, the thread queues end() onto this object's thread; end()
 * joins the thread, hides the strip, lifts the pause and runs the done callback that shows the
 * report. Folders dropped on the wiring's targets take the same import path.
 */
#include "books/BatchCommands.h"
#include "attachments/AttachmentStore.h"
#include "ebooks/FullTextIndexer.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/Guard.h"
#include "platform/IconFile.h"
#include "platform/Shell.h"

#include <QAction>
#include <QDate>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <utility>

namespace {

const QString importTitle = QStringLiteral("批量导入电子书");
const QString exportTitle = QStringLiteral("导出电子书");

// A single folder of this computer in a drag; empty otherwise. Anything else passes on untouched,
// so the tree's own moves of categories keep working.
QString draggedFolder(const QMimeData *data)
{
    // Accepts only exactly one URL that is a local file path and names a directory.
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return {};
    const QString path = data->urls().first().toLocalFile();
    return QFileInfo(path).isDir() ? path : QString();
}

class FolderDropTarget : public QObject {
public:
    FolderDropTarget(QWidget *target, std::function<bool()> accepts,
                     std::function<void(const QString &)> dropped)
        : QObject(target), m_accepts(std::move(accepts)), m_dropped(std::move(dropped))
    {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return QObject::eventFilter(watched, event);
        // Drag-enter and drag-move events derive from QDropEvent, so the cast holds for all three
        // types let through above.
        auto *drop = static_cast<QDropEvent *>(event);
        const QString folder = draggedFolder(drop->mimeData());
        if (folder.isEmpty())
            return QObject::eventFilter(watched, event);
        // A folder arriving while import is unavailable is refused and consumed, so the target
        // widget does not handle it either.
        if (!m_accepts()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) // once the drop itself is over: the file manager is not kept waiting
            QTimer::singleShot(0, this, [this, folder] { m_dropped(folder); });
        return true;
    }

private:
    std::function<bool()> m_accepts;
    std::function<void(const QString &)> m_dropped;
};

// Decimal megabytes with one digit, e.g. 1'234'567 bytes gives "1.2".
QString megabytes(qint64 bytes) { return QString::number(double(bytes) / 1'000'000, 'f', 1); }

} // namespace

BatchCommands::BatchCommands(const PageContext &context, Wiring wiring, QObject *parent)
    : QObject(parent), m_context(context), m_wiring(std::move(wiring))
{
    setObjectName(QStringLiteral("batchCommands"));
    connect(m_wiring.importAction, &QAction::triggered, this, guarded([this] { pldaoruExecute(); }));
    connect(m_wiring.exportAction, &QAction::triggered, this, guarded([this] { pldaochuExecute(); }));

    // The strip stays hidden on the status bar until start() shows it.
    m_strip = new QWidget(m_wiring.statusBar);
    m_strip->setObjectName(QStringLiteral("batchStrip"));
    auto *row = new QHBoxLayout(m_strip);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(m_strip);
    m_label->setObjectName(QStringLiteral("batchLabel"));
    m_bar = new QProgressBar(m_strip);
    m_bar->setObjectName(QStringLiteral("batchProgress"));
    // The bar counts in thousandths; showProgress scales the bytes to 0..1000.
    m_bar->setRange(0, 1000);
    m_bar->setMaximumWidth(160);
    m_cancel = new QPushButton(QStringLiteral("取消"), m_strip);
    m_cancel->setObjectName(QStringLiteral("batchCancel"));
    m_cancel->setToolTip(QStringLiteral("停止导入或导出；已经完成的图书和文件都保留"));
    row->addWidget(m_label);
    row->addWidget(m_bar);
    row->addWidget(m_cancel);
    m_wiring.statusBar->addPermanentWidget(m_strip);
    m_strip->hide();
    // Cancel only sets the flag on the shared progress; the worker sees it at its next check. The
    // button stays disabled until start() enables it again.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_progress)
            m_progress->cancel();
        m_cancel->setEnabled(false);
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, [this] { showProgress(); });

    // Each target gets a filter that it owns. A drop is accepted only while the import action is
    // enabled and no batch runs, and it imports without mirroring subfolders.
    for (QWidget *target : m_wiring.folderDropTargets)
        new FolderDropTarget(
            target, [this] { return m_wiring.importAction->isEnabled() && !busy(); },
            [this](const QString &folder) { runGuarded([this, folder] { importFolder(folder, false); }); });
}

BatchCommands::~BatchCommands()
{
    // The window is going: the batch stops at its next safe point and what it finished stays.
    if (m_progress)
        m_progress->cancel();
    // Joining keeps the worker from reaching this object after it is gone, since the thread's
    // lambda holds this.
    if (m_worker && m_worker->joinable())
        m_worker->join();
}

bool BatchCommands::refuseWhileBusy()
{
    if (!busy())
        return false;
    Dialogs::showMessage(QStringLiteral("正在%1，请等它完成或先取消").arg(m_what));
    return true;
}

void BatchCommands::pldaoruExecute()
{
    m_context.requireRight("pldaoru");
    if (refuseWhileBusy())
        return;
    const Dialogs::FolderChoice choice = Dialogs::chooseFolder(QStringLiteral("选择要导入的电子书文件夹"),
                                                               QStringLiteral("把子文件夹建成分类"));
    // An empty folder means the dialog was dismissed.
    if (choice.folder.isEmpty())
        return;
    importFolder(choice.folder, choice.option);
}

void BatchCommands::importFolder(const QString &folder, bool mirrorFolders)
{
    // The right and the busy check are repeated because drops call this directly, without going
    // through pldaoruExecute.
    m_context.requireRight("pldaoru");
    if (refuseWhileBusy())
        return;
    BatchImport::Options options;
    // A selection of -1 (none) becomes category 0.
    options.categoryId = std::max(0, m_wiring.selectedCategory());
    options.mirrorFolders = mirrorFolders;
    options.userId = m_context.account();
    options.today = QDate::currentDate();
    // The icons of the file types are asked here: only this thread may.
    for (const char *suffix : {"pdf", "epub", "txt", "mobi", "azw3", "azw", "djvu", "djv", "fb2"}) {
        const QString name = QLatin1String(suffix);
        options.icons.insert(name, AttachmentStore::iconPreview(IconFile::iconImage(
                                       Shell::fileTypeIcon(QStringLiteral("book.") + name))));
    }
    // The work captures a pointer to the connection and uses it on the worker thread.
    FDConnection *connection = &m_context.connection;
    // The full-text index follows the import, as it follows an attach (see start()).
    auto report = std::make_shared<BatchImport::Report>();
    start(
        QStringLiteral("导入电子书"),
        [connection, folder, options, report](BatchProgress &progress) {
            *report = BatchImport::run(*connection, folder, options, &progress);
        },
        [this, report, mirrorFolders] {
            // Indexing is scheduled only when the import added books.
            if (report->booksAdded > 0)
                ebooks::FullTextIndexer::of(m_wiring.window, m_context.connection)->schedule();
            // treeChanged is true only when subfolders were mirrored as categories and books were
            // added.
            if (m_wiring.reload)
                m_wiring.reload(mirrorFolders && report->booksAdded > 0);
            // Any error, refused file, cancellation or book without details turns the report icon
            // into a warning.
            const bool clean = report->error.isEmpty() && report->refused.isEmpty() && !report->cancelled &&
                               report->withoutDetails.isEmpty();
            Dialogs::messageBox(report->text(), importTitle,
                                clean ? Dialogs::Icon::Information : Dialogs::Icon::Warning);
        });
}

void BatchCommands::pldaochuExecute()
{
    m_context.requireRight("pldaochu");
    if (refuseWhileBusy())
        return;
    const int category = m_wiring.selectedCategory();
    FDQuery *shown = m_wiring.shownList();
    // The shown list counts only when there is one and its query is open.
    const bool list = shown && shown->Active();
    bool useList = list;
    // When both a list and a category are available, the user chooses: Yes uses the list, No the
    // category, Cancel stops. With only one of them, that one is used; with neither, a message
    // shows. E.g. no list and category 3 gives useList false.
    if (list && category >= 0) {
        const int answer = Dialogs::messageBox(
            QStringLiteral(
                "导出列表中显示的图书的文件，选“是”；导出分类“%1”和它的全部子分类中的图书的文件，选“否”。")
                .arg(m_wiring.categoryName()),
            exportTitle, Dialogs::Icon::Question, Dialogs::Yes | Dialogs::No | Dialogs::Cancel);
        if (answer == Dialogs::Cancel)
            return;
        useList = answer == Dialogs::Yes;
    } else if (!list && category < 0) {
        Dialogs::showMessage(QStringLiteral("请先选择分类或列出要导出的图书"));
        return;
    }
    const Dialogs::FolderChoice choice =
        Dialogs::chooseFolder(QStringLiteral("选择导出到的文件夹"), QStringLiteral("按分类建立子文件夹"));
    if (choice.folder.isEmpty())
        return;
    FDConnection *connection = &m_context.connection;
    // The list's SQL and parameters are copied here, so the worker never touches the shown query.
    const QString listSql = list ? shown->SQL.Text() : QString();
    const QVariantList params = list ? shown->Params : QVariantList();
    const QString folder = choice.folder;
    const bool subfolders = choice.option;
    auto report = std::make_shared<BatchExport::Report>();
    start(
        QStringLiteral("导出电子书"),
        [connection, useList, listSql, params, subfolders, category, folder,
         report](BatchProgress &progress) {
            // Reading the items also happens on the worker, so a large category does not block the
            // window.
            const QList<BatchExport::Item> items =
                useList ? BatchExport::itemsOfList(*connection, listSql, params, subfolders)
                        : BatchExport::itemsOfCategory(*connection, category, subfolders);
            *report = BatchExport::run(*connection, items, folder, &progress);
        },
        [report] {
            // Failed files, a cancellation or a stop each make the report a warning.
            Dialogs::messageBox(report->text(), exportTitle,
                                report->failed.isEmpty() && !report->cancelled && report->stopped.isEmpty()
                                    ? Dialogs::Icon::Information
                                    : Dialogs::Icon::Warning);
        });
}

void BatchCommands::start(const QString &what, std::function<void(BatchProgress &)> work,
                          std::function<void()> done)
{
    // m_what names the batch in the strip's label and in the busy refusal.
    m_what = what;
    // The full-text index waits while a batch runs: it reads every file back and commits its text,
    // which would double the commits (each one syncs the disk), the reads and the statements a
    // click waits behind. It goes on when the batch ends, with the books an import added (the
    // window owns both this object and the indexer).
    m_indexPause.emplace(ebooks::FullTextIndexer::of(m_wiring.window, m_context.connection));
    // A fresh progress object for each batch starts every count at zero.
    m_progress = std::make_shared<BatchProgress>();
    m_done = std::move(done);
    m_cancel->setEnabled(true);
    showProgress();
    m_strip->show();
    m_timer->start();
    // The worker holds its own reference, so the progress object lives as long as the thread uses
    // it.
    auto progress = m_progress;
    // From here until end() resets it, busy() is true.
    m_worker.emplace([this, progress, work = std::move(work)] {
        QString fault;
        try {
            work(*progress);
        } catch (const std::exception &e) {
            fault = QString::fromUtf8(e.what());
        }
        // The window joins this thread, then shows the report (the object outlives the thread: its
        // destructor joins it first).
        QMetaObject::invokeMethod(
            this,
            [this, fault] {
                if (!fault.isEmpty())
                    Dialogs::error(fault);
                end();
            },
            Qt::QueuedConnection);
    });
}

void BatchCommands::showProgress()
{
    // The timer can still fire after end() has reset m_progress.
    if (!m_progress)
        return;
    const BatchProgress &p = *m_progress;
    const qint64 total = p.bytesTotal;
    m_label->setText(QStringLiteral("正在%1：%2 / %3 个文件，%4 / %5 MB  %6")
                         .arg(m_what)
                         .arg(p.filesDone.load())
                         .arg(p.filesTotal.load())
                         .arg(megabytes(p.bytesDone), megabytes(total), p.current()));
    // E.g. 250 MB done of 1000 MB gives 250; a total of 0 gives 0; min caps the value at 1000 if
    // bytesDone exceeds the total.
    m_bar->setValue(total > 0 ? int(std::min<qint64>(1000, p.bytesDone * 1000 / total)) : 0);
}

void BatchCommands::end()
{
    // The worker has already queued this call as its last step, so the join returns quickly.
    if (m_worker && m_worker->joinable())
        m_worker->join();
    // busy() is false before the report shows, so the done callback or the user can start another
    // batch.
    m_worker.reset();
    m_timer->stop();
    m_strip->hide();
    m_progress.reset();
    // Ending the pause lets the indexer resume.
    m_indexPause.reset();
    // m_done is emptied before it runs, so a callback that starts a new batch keeps that batch's
    // own m_done.
    const auto done = std::exchange(m_done, {});
    runGuarded([&done] {
        if (done)
            done();
    });
    Q_EMIT finished();
}
