/*
 * Drives the program's own windows and functions from a benchmark child process and times them
 * against a command-line anchor, printing each result as a "sample <series> <value>" line on
 * stdout. A single Program is kept in running: startProgram, program and endProgram manage it, and
 * mainPart, mainAction and loader find parts of its main window by object name for every measure
 * file. AppSession copies the catalogue into a temporary folder, makes it current, starts the
 * program and logs in. Each measure then runs a warm-up pass numbered -1 and the requested passes,
 * sampling only the latter. Anchor statements are rebuilt from the program's own query by
 * inlineParams and statementLine and timed through SqlCipherCli, unless oursOnly is set. measures
 * lists the rows of every file, and runChild dispatches an id to this file's measures or to the
 * other files' runners, turning exceptions into exit code 1.
 */
#include "Measures.h"
#include "FileMeasures.h"
#include "Process.h"

#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/formshuju.h"
#include "attachments/AttachmentStore.h"
#include "books/BookListPage.h"
#include "exchange/AuthorExchange.h"
#include "exchange/Backup.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/PinyinCollation.h"
#include "platform/Shell.h"
#include "security/DatabaseKey.h"
#include "session/DataFile.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace bench {

// When true, measures time only the program: anchor timings become 0, or the run samples ours and
// continues at once; LibraryMeasures.cpp reads it too.
bool oursOnly = false;

namespace {
// The one program of this process; null before the first startProgram and after endProgram.
std::unique_ptr<Program> running;
} // namespace

// Callers make the working folder current before calling this, as AppSession and the import
// measures do.
void startProgram()
{
    running.reset(); // one program at a time, as one process runs one
    running = std::make_unique<Program>();
}

void endProgram() { running.reset(); }

// Throws when no program runs; runChild and runPeak turn that exception into exit code 1.
Program &program()
{
    if (!running)
        throw std::runtime_error("no program is running");
    return *running;
}

// Looks up any descendant of the main window by object name and checks its class by meta-object
// name, e.g. inherits("QAction"); a missing part, or one of another class, throws with both names
// in the message.
QObject *mainPart(const char *type, const QString &name)
{
    const QObject *window = program().main();
    QObject *found = window ? window->findChild<QObject *>(name) : nullptr;
    if (!found || !found->inherits(type))
        throw std::runtime_error(QStringLiteral("the main window has no %1 named %2")
                                     .arg(QLatin1StringView(type), name)
                                     .toStdString());
    return found;
}

QAction *mainAction(const char *name) { return mainPart<QAction>(QString::fromLatin1(name)); }

// Unlike mainPart this returns null instead of throwing, so waitUntil conditions can poll it
// before the main window has a TreeUtil child.
TTreeUtils *loader()
{
    const QObject *window = program().main();
    return window ? window->findChild<TTreeUtils *>(QStringLiteral("TreeUtil")) : nullptr;
}

namespace {

[[noreturn]] void failed(const QString &what) { throw std::runtime_error(what.toStdString()); }

// The book list page is the main window's child named TabSheet1.
BookListPage *listPage() { return mainPart<BookListPage>(QStringLiteral("TabSheet1")); }

// Flushed at once, so each sample line is out on stdout before the next step, which may fail.
void sample(const char *series, double value)
{
    std::printf("sample %s %.9f\n", series, value);
    std::fflush(stdout);
}

// The target is removed first because QFile::copy does not overwrite an existing file.
void copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        failed(QStringLiteral("cannot copy %1 to %2").arg(from, to));
}

// Runs the event loop until `done` holds; fails after a minute.
void waitUntil(const std::function<bool()> &done, const char *what)
{
    const double limit = now() + 60;
    while (!done()) {
        if (now() > limit)
            failed(QStringLiteral("timed out waiting for %1").arg(QLatin1StringView(what)));
        // Each pass processes events for at most 5 ms, so done() is tested again within about that
        // time.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Notes the first paint of a widget after reset().
class PaintProbe : public QObject {
public:
    // Watches the widget through an event filter; callers install it on a viewport, where the grid
    // or the tree paints.
    explicit PaintProbe(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    // Called just before the timed action, so only a paint that comes after the action ends the
    // wait.
    void reset() { m_painted = false; }
    void wait(const char *what)
    {
        waitUntil([this] { return m_painted; }, what);
    }

protected:
    // Returns false, so the paint is still delivered: the probe only observes and never changes
    // what is drawn.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    QWidget *m_widget;
    bool m_painted = false;
};

// The real program in a working folder of its own with a copy of the catalogue, logged in, its
// category tree loaded. Dialogs and the shell are recorded, so nothing waits for a person.
class AppSession {
public:
    // Member order matters here: the folder, the previous current folder and both recorders exist
    // before the body starts the program, so no message box raised during the start reaches a
    // person.
    explicit AppSession(const DataFiles &files)
        : m_folder(files.folder + QStringLiteral("/work-XXXXXX")), m_previous(QDir::currentPath())
    {
        if (!m_folder.isValid())
            failed(QStringLiteral("cannot make a working folder"));
        copyFile(files.catalogue(), m_folder.filePath(QStringLiteral("Zendok.db")));
        QDir::setCurrent(m_folder.path());
        startProgram();
        program().login()->show();
        // Login needs the open connection, so the constructor waits up to a minute for it.
        waitUntil([] { return program().session().connection().Connected(); }, "the database to open");
        program().login()->Edit1->setText(QStringLiteral("Admin"));
        program().login()->Edit2->setText(Settings::adminPassword());
        program().login()->Panel1Click();
        // Panel1Click logs in synchronously; if the main window is not visible right after it, the
        // recorded message tells why.
        if (!program().main()->isVisible())
            failed(QStringLiteral("login failed: ") + m_dialogs.lastText());
        // The tree loads asynchronously; the session is ready only once loader exists and reports
        // the load done.
        waitUntil([] { return loader() && !loader()->isLoading(); }, "the tree");
        QCoreApplication::processEvents();
        // Any message box shown during the start voids the session.
        check();
    }
    // The program ends first, so its database file is closed before the current folder is restored
    // and the QTemporaryDir member then removes the folder.
    ~AppSession()
    {
        endProgram();
        QDir::setCurrent(m_previous);
    }

    QString database() const { return m_folder.filePath(QStringLiteral("Zendok.db")); }

    // Fails when the program showed a message: an error box means the measure is void.
    void check() const
    {
        // Any recorded message, error or not, fails the measure, with all the texts joined by " |
        // ".
        if (!m_dialogs.shown.isEmpty())
            failed(QStringLiteral("the program showed: ") + m_dialogs.texts().join(QStringLiteral(" | ")));
    }

    // Leaves no category current and no index selected, so the next refresh is not narrowed to a
    // category; measureList relies on this when it requires a statement without where.
    void clearTreeSelection() const
    {
        mainPart<CategoryTreeView>(QStringLiteral("TreeView1"))->clearSelection();
        mainPart<CategoryTreeView>(QStringLiteral("TreeView1"))->setCurrentIndex(QModelIndex());
    }

private:
    QTemporaryDir m_folder;
    QString m_previous;
    Dialogs::Recorder m_dialogs;
    Shell::Recorder m_shell;
};

// A value as an SQL literal, for the command-line tool, which cannot bind parameters.
QString literal(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return QuotedStr(value.toString());
    }
}

// The query's statement with its bound values written in (?NNN, :NNN and ? placeholders outside
// quotes), so the anchor runs what the program ran.
QString inlineParams(const QString &sql, const QVariantList &params)
{
    // Characters inside quotes are copied verbatim, so a ? or :1 within a string literal is left
    // alone; only a quote of the same kind ends the literal.
    QString out;
    int next = 0;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        // A placeholder is ? with optional digits, or : followed by at least one digit; named
        // placeholders such as :name are copied as they stand.
        if (c == u'?' || (c == u':' && i + 1 < sql.size() && sql.at(i + 1).isDigit())) {
            qsizetype end = i + 1;
            while (end < sql.size() && sql.at(end).isDigit())
                ++end;
            // Numbered placeholders are 1-based, and a bare ? takes the value after the previous
            // one: for "a = ?2 and b = ?" with values x, y, z, ?2 becomes y and ? becomes z.
            const int index = end > i + 1 ? sql.mid(i + 1, end - i - 1).toInt() - 1 : next;
            // ?0 gives index -1 and fails like any number beyond the list of values.
            if (index < 0 || index >= params.size())
                failed(QStringLiteral("no value for the placeholder in: ") + sql);
            out += literal(params.at(index));
            next = index + 1;
            // Skips the digits just consumed; the loop's ++i then resumes after them.
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// Trims the statement, strips every trailing semicolon and adds exactly one with a newline:
// "select 1;; " becomes "select 1;\n", so statements can be concatenated into one script.
QByteArray statementLine(const QString &sql)
{
    QString text = sql.trimmed();
    while (text.endsWith(u';'))
        text.chop(1);
    return text.toUtf8() + ";\n";
}

// ---- the child measures ----

void measureList(const DataFiles &files, int runs)
{
    // The list page's query and grid are fetched once; the same objects serve every run.
    AppSession app(files);
    FDQuery *list = &listPage()->bookList();
    PaintProbe probe(listPage()->bookGrid->viewport());
    const SqlCipherCli cli(app.database());
    QByteArray anchor;
    for (int i = -1; i < runs; ++i) { // run -1 warms the caches of both
        // Each run starts from a closed list with no category current, so the refresh executes the
        // full listing again rather than reusing rows already open.
        app.clearTreeSelection();
        list->Close();
        QCoreApplication::processEvents();
        probe.reset();
        const double start = now();
        // The time runs from the trigger to the first paint of the grid's viewport after it.
        mainAction("htshua")->trigger();
        probe.wait("the book list to paint");
        const double ours = now() - start;
        app.check();
        // Column 7's footer must be non-empty: the total that the anchor's sum stands for.
        if (listPage()->bookGrid->model()->rowCount() == 0 || listPage()->bookGrid->footerText(7).isEmpty())
            failed(QStringLiteral("the list shows no books or no total"));
        // Built once, from the statement the program ran on the warm-up run with its bound values
        // written in, followed by the sum of jine.
        if (anchor.isEmpty()) {
            if (list->SQL.Text().contains(QLatin1StringView("where"), Qt::CaseInsensitive))
                failed(QStringLiteral("the list was not the list of all books"));
            anchor =
                statementLine(inlineParams(list->SQL.Text(), list->Params)) + "SELECT sum(jine) FROM htxx;\n";
        }
        // Timed by the tool on the same database copy the program uses.
        const double cliSeconds = oursOnly ? 0 : cli.statementSeconds(anchor);
        if (i >= 0) {
            sample("ours", ours);
            sample("anchor", cliSeconds);
        }
    }
}

void measureSearch(const DataFiles &files, int runs)
{
    AppSession app(files);
    FDQuery *list = &listPage()->bookList();
    PaintProbe probe(listPage()->bookGrid->viewport());
    const SqlCipherCli cli(app.database());
    // The search text is typed once; each run only closes the list and repeats the search.
    listPage()->searchEdit->setText(searchText());
    QByteArray anchor;
    for (int i = -1; i < runs; ++i) {
        list->Close();
        QCoreApplication::processEvents();
        probe.reset();
        const double start = now();
        mainAction("htcha")->trigger();
        probe.wait("the search result to paint");
        const double ours = now() - start;
        app.check();
        if (listPage()->bookGrid->model()->rowCount() == 0)
            failed(QStringLiteral("the search found nothing"));
        if (anchor.isEmpty()) {
            const QString statement = inlineParams(list->SQL.Text(), list->Params);
            anchor = statementLine(statement);
            // The anchor must find what the program found.
            const int found = list->RecordCount();
            const QString counted = cli.output("SELECT count(*) FROM (" + statement.toUtf8() + ");\n");
            if (counted.toInt() != found)
                failed(QStringLiteral("sqlcipher found %1 books, the program %2").arg(counted).arg(found));
        }
        const double cliSeconds = oursOnly ? 0 : cli.statementSeconds(anchor);
        if (i >= 0) {
            sample("ours", ours);
            sample("anchor", cliSeconds);
        }
    }
}

// A left click on a grid's column title, as the mouse would give it.
void clickTitle(DBGridEh *grid, int column)
{
    // The click point is the centre of the section in viewport coordinates; a hidden column, or a
    // centre outside the visible viewport, fails, since the click would land on another title.
    QHeaderView *header = grid->horizontalHeader();
    const QPoint point(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2);
    if (header->isSectionHidden(column) || !header->viewport()->rect().contains(point))
        failed(QStringLiteral("the title of column %1 is not shown").arg(column));
    const QPointF local(point);
    const QPointF global(header->viewport()->mapToGlobal(point));
    // The press carries the left button in its buttons and the release carries none, as a real
    // click does; sendEvent delivers both synchronously to the header's viewport.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QApplication::sendEvent(header->viewport(), &release);
}

// From the list of all books in its own order, the first book current, a click on the title
// "书名": the books ordered by title in pinyin order, the first book still current wherever it lands.
void measureSort(const DataFiles &files, int runs)
{
    AppSession app(files);
    FDQuery *list = &listPage()->bookList();
    DBGridEh *grid = listPage()->bookGrid;
    PaintProbe probe(grid->viewport());
    const SqlCipherCli cli(app.database());
    // Column 3 of the grid is the title column, 书名.
    constexpr int titleColumn = 3;
    QByteArray anchor;
    for (int i = -1; i < runs; ++i) {
        app.clearTreeSelection();
        // Order -1 returns the list to its own order before each run, so every click sorts from
        // the same start.
        list->setOrder(-1);
        mainAction("htshua")->trigger();
        QCoreApplication::processEvents();
        // Field 0 of the current record, read before the click, must still be the current record's
        // field 0 after the sort.
        const qint64 current = list->Fields(0).AsInteger();
        probe.reset();
        const double start = now();
        clickTitle(grid, titleColumn);
        probe.wait("the sorted list to paint");
        const double ours = now() - start;
        app.check();
        // The result counts only if the list is ordered by column 3, the same book is current and
        // the executed statement names the pinyin collation.
        if (list->orderColumn() != titleColumn || list->Fields(0).AsInteger() != current ||
            !list->executedSql().contains(QLatin1StringView(PinyinCollation::Name)))
            failed(QStringLiteral("the click did not sort the list by title, keeping the current book"));
        if (anchor.isEmpty()) {
            // The same ordered select, but the tool has no pinyin collation: it orders by the bytes.
            QString statement = list->executedSql();
            // Removing " COLLATE <name>" leaves the plain column order, the only one the tool can
            // run.
            statement.replace(QStringLiteral(" COLLATE ") + QLatin1StringView(PinyinCollation::Name),
                              QString());
            anchor = statementLine(inlineParams(statement, list->Params));
        }
        const double cliSeconds = oursOnly ? 0 : cli.statementSeconds(anchor);
        if (i >= 0) {
            sample("ours", ours);
            sample("anchor", cliSeconds);
        }
    }
}

void measureTree(const DataFiles &files, int runs)
{
    AppSession app(files);
    CategoryTreeView *tree = mainPart<CategoryTreeView>(QStringLiteral("TreeView1"));
    PaintProbe probe(tree->viewport());
    const SqlCipherCli cli(app.database());
    // The anchor reads the whole category table, ordered by ID.
    const QByteArray anchor = "SELECT * FROM hetongfenname ORDER BY ID;\n";
    for (int i = -1; i < runs; ++i) {
        QCoreApplication::processEvents();
        probe.reset();
        const double start = now();
        // FillTree starts a load that finishes asynchronously; the time covers both the loading
        // and the next paint of the tree's viewport.
        loader()->FillTree();
        waitUntil([] { return !loader()->isLoading(); }, "the tree to load");
        probe.wait("the tree to paint");
        const double ours = now() - start;
        app.check();
        int nodes = 0;
        int collapsed = 0;
        // Every key is visited depth-first; a node that has child rows but is not expanded counts
        // as collapsed.
        for (const int key : tree->categories()->tree().keysDepthFirst()) {
            const QModelIndex node = tree->indexOf(key);
            ++nodes;
            if (tree->model()->rowCount(node) > 0 && !tree->isExpanded(node))
                ++collapsed;
        }
        // The tree must hold exactly one node more than CategoryCount, with every node that has
        // children expanded.
        if (nodes != CategoryCount + 1 || collapsed != 0)
            failed(QStringLiteral("the tree has %1 nodes, %2 collapsed").arg(nodes).arg(collapsed));
        const double cliSeconds = oursOnly ? 0 : cli.statementSeconds(anchor);
        if (i >= 0) {
            sample("ours", ours);
            sample("anchor", cliSeconds);
        }
    }
}

void measureAttach(const DataFiles &files, int runs)
{
    // Attachments go into a catalogue copy of their own, opened directly without the windows.
    QTemporaryDir work(files.folder + QStringLiteral("/work-XXXXXX"));
    const QString database = work.filePath(QStringLiteral("attach.db"));
    copyFile(files.catalogue(), database);
    FDConnection connection;
    openDatabase(connection, database);
    const QString photo = files.photo();
    const QString big = work.filePath(QStringLiteral("big.jpg"));
    const QString small = work.filePath(QStringLiteral("small.jpg"));
    for (int i = -1; i < runs; ++i) {
        double start = now();
        // Times only the program's storing of the photo, both outputs included.
        const Result<AttachmentStore::StoredFile> stored = AttachmentStore::LoadFileToDB(
            connection, photo, QStringLiteral("1000"), QStringLiteral("800"), 1);
        const double ours = now() - start;
        if (!stored)
            failed(QStringLiteral("attaching failed: ") + stored.error());

        if (oursOnly) {
            sample("ours", ours);
            continue;
        }
        // Outputs are removed before each tool run, so the existence check afterwards proves this
        // run made them.
        QFile::remove(big);
        QFile::remove(small);
        // One convert process writes both JPEGs: the photo shrunk only if larger than 1000x800,
        // written at quality 90, then shrunk again to fit 100x80 at quality 40; its process time
        // is the sample.
        const RunResult magick =
            runProcess({convertProgram(), photo, QStringLiteral("-resize"), QStringLiteral("1000x800>"),
                        QStringLiteral("-quality"), QStringLiteral("90"), QStringLiteral("-write"), big,
                        QStringLiteral("-resize"), QStringLiteral("100x80>"), QStringLiteral("-quality"),
                        QStringLiteral("40"), small});
        if (!magick.ok() || !QFile::exists(small))
            failed(QStringLiteral("convert failed: ") + magick.errors);
        // The fair anchor: libjpeg decodes at a fraction of the size, as ours does.
        QFile::remove(big);
        QFile::remove(small);
        // The same chain with the jpeg:size hint, which lets the decoder read the photo at a
        // reduced size.
        const RunResult shrinking = runProcess(
            {convertProgram(), QStringLiteral("-define"), QStringLiteral("jpeg:size=2000x1600"), photo,
             QStringLiteral("-resize"), QStringLiteral("1000x800>"), QStringLiteral("-quality"),
             QStringLiteral("90"), QStringLiteral("-write"), big, QStringLiteral("-resize"),
             QStringLiteral("100x80>"), QStringLiteral("-quality"), QStringLiteral("40"), small});
        if (!shrinking.ok() || !QFile::exists(small))
            failed(QStringLiteral("convert failed: ") + shrinking.errors);

        QFile::remove(big);
        QFile::remove(small);
        start = now();
        // The small image is made from the big one, as the convert chain does; the wall time
        // covers both processes.
        const RunResult vipsBig =
            runProcess({QStringLiteral("vipsthumbnail"), photo, QStringLiteral("-s"),
                        QStringLiteral("1000x800>"), QStringLiteral("-o"), big + QStringLiteral("[Q=90]")});
        const RunResult vipsSmall =
            runProcess({QStringLiteral("vipsthumbnail"), big, QStringLiteral("-s"), QStringLiteral("100x80>"),
                        QStringLiteral("-o"), small + QStringLiteral("[Q=40]")});
        // Two processes where we are one: one start of the tool is taken off.
        const RunResult vipsStart =
            runProcess({QStringLiteral("vipsthumbnail"), QStringLiteral("--vips-version")});
        // E.g. 1.30 s over both runs less 0.05 s for the version run samples 1.25 s; the version
        // run is timed by runProcess, not by this clock.
        const double vips = now() - start - vipsStart.seconds;
        if (!vipsBig.ok() || !vipsSmall.ok() || !QFile::exists(small))
            failed(QStringLiteral("vipsthumbnail failed: ") + vipsBig.errors + vipsSmall.errors);
        if (i >= 0) {
            sample("ours", ours);
            sample("convert", magick.seconds);
            sample("convertShrink", shrinking.seconds);
            sample("vips", vips);
        }
    }
}

void measureExport(const DataFiles &files, int runs)
{
    QTemporaryDir work(files.folder + QStringLiteral("/work-XXXXXX"));
    const QString database = work.filePath(QStringLiteral("export.db"));
    copyFile(files.catalogue(), database);
    FDConnection connection;
    openDatabase(connection, database);
    FDQuery query(&connection);
    const QString ours = work.filePath(QStringLiteral("ours.csv"));
    const QString theirs = work.filePath(QStringLiteral("cli.csv"));
    const SqlCipherCli cli(database);
    // Through .once, the tool writes that next statement's result to theirs as CSV with a header
    // line.
    const QByteArray anchor = ".headers on\n.mode csv\n.once " + theirs.toUtf8() + "\n" +
                              statementLine(exchange::authorExportSql());
    for (int i = -1; i < runs; ++i) {
        const double start = now();
        const Result<int> written = exchange::exportAuthors(query, ours, exchange::AuthorFormat::Csv);
        const double seconds = now() - start;
        // The export must write exactly AuthorCount rows.
        if (!written || *written != AuthorCount)
            failed(QStringLiteral("export failed: ") + written.error());
        // Closed so that the next run's export starts from a closed query.
        query.Close();
        const double cliSeconds = oursOnly ? 0 : cli.statementSeconds(anchor);
        // A floor of 20 bytes per author, e.g. 2,000,000 bytes for 100,000 authors, checks that
        // the tool really wrote the file.
        if (!oursOnly && QFileInfo(theirs).size() < AuthorCount * 20)
            failed(QStringLiteral("the sqlcipher export is incomplete"));
        if (i >= 0) {
            sample("ours", seconds);
            sample("anchor", cliSeconds);
        }
    }
}

void measureImport(const DataFiles &files, int runs)
{
    QTemporaryDir work(files.folder + QStringLiteral("/work-XXXXXX"));
    const QString ours = work.filePath(QStringLiteral("import.db"));
    const QString theirs = work.filePath(QStringLiteral("import-cli.db"));
    // The tool imports a separate CSV file, authorsCliCsv, into wldw.
    const QByteArray anchor = ".mode csv\n.import " + files.authorsCliCsv().toUtf8() + " wldw\n";
    for (int i = -1; i < runs; ++i) {
        // Each run imports into a fresh copy, so row counts never carry over between runs.
        copyFile(files.catalogue(), ours);
        double seconds = 0;
        {
            // The connection is scoped to this block, so it is closed before the copy is reused.
            FDConnection connection;
            openDatabase(connection, ours);
            FDQuery query(&connection);
            const double start = now();
            const Result<exchange::ImportReport> result =
                exchange::importAuthors(query, files.authorsCsv(), exchange::AuthorFormat::Csv);
            seconds = now() - start;
            if (!result)
                failed(QStringLiteral("import failed: ") + result.error());
            // A report that stopped early, or that counted other than AuthorCount rows, fails the
            // run with its stop reason.
            if (!result->complete() || result->count != AuthorCount)
                failed(QStringLiteral("import failed: ") + result->stopReason);
        }
        if (oursOnly) {
            sample("ours", seconds);
            continue;
        }
        // The tool times no dot-command: its run less a run that only opens the same file.
        copyFile(files.catalogue(), theirs);
        const SqlCipherCli cli(theirs);
        const double opening = cli.openSeconds();
        const double importing = cli.runSeconds(anchor);
        FDConnection check;
        openDatabase(check, theirs);
        // After AuthorCount rows are imported, the copy must hold twice AuthorCount rows in wldw.
        if (check.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM wldw")).toInt() != 2 * AuthorCount)
            failed(QStringLiteral("the sqlcipher import is incomplete"));
        if (i >= 0) {
            sample("ours", seconds);
            // E.g. a 2.4 s import run less a 0.3 s opening run samples 2.1 s.
            sample("anchor", importing - opening);
        }
    }
}

void measureBackup(const DataFiles &files, int runs)
{
    QTemporaryDir work(files.folder + QStringLiteral("/work-XXXXXX"));
    const QString ours = work.filePath(QStringLiteral("ours.bak"));
    const QString theirs = work.filePath(QStringLiteral("cp.bak"));
    FDConnection connection;
    // The backup source is the big database, opened once for all runs.
    openDatabase(connection, files.big());
    const qint64 size = QFileInfo(files.big()).size();
    for (int i = -1; i < runs; ++i) {
        QFile::remove(ours);
        QFile::remove(theirs);
        ::sync(); // nothing of an earlier run is left to write
        double start = now();
        exchange::backupDatabase(connection, ours);
        const double seconds = now() - start;
        // The backup must be exactly the size of the source file.
        if (QFileInfo(ours).size() != size)
            failed(QStringLiteral("the backup has the wrong size"));
        if (oursOnly) {
            sample("ours", seconds);
            continue;
        }

        ::sync();
        // The anchor is cp followed by a separate sync, both inside the timing, so its copy is on
        // disk as well.
        start = now();
        const RunResult copied = runProcess({QStringLiteral("cp"), files.big(), theirs});
        const RunResult synced = runProcess({QStringLiteral("sync")});
        const double cp = now() - start;
        if (!copied.ok() || !synced.ok() || QFileInfo(theirs).size() != size)
            failed(QStringLiteral("cp failed: ") + copied.errors);
        if (i >= 0) {
            sample("ours", seconds);
            sample("anchor", cp);
        }
    }
    // Both copies are deleted at the end rather than left for the folder's removal.
    QFile::remove(ours);
    QFile::remove(theirs);
}

void measureOpen(const DataFiles &files, int runs)
{
    QTemporaryDir work(files.folder + QStringLiteral("/work-XXXXXX"));
    const QString database = work.filePath(QStringLiteral("Zendok.db"));
    copyFile(files.catalogue(), database);
    const QString previous = QDir::currentPath();
    // DataFile::open takes no path: the folder holding the copied Zendok.db is made current first
    // and restored at the end.
    QDir::setCurrent(work.path());
    const SqlCipherCli cli(database);
    for (int i = -1; i < runs; ++i) {
        double seconds = 0;
        {
            FDConnection connection;
            const double start = now();
            const DataFile::OpenResult result = DataFile::open(connection);
            seconds = now() - start;
            // A result marked created, or no open connection, means the copied file was not
            // opened, and the run fails.
            if (result.created || !connection.Connected())
                failed(QStringLiteral("the database was not opened"));
        }
        // Like for like: the tool's own timer for what opening is (the key derived, the schema
        // read), without its process start, as ours is timed in-process.
        const double cliSeconds = oursOnly ? 0 : cli.openStatementSeconds();
        if (i >= 0) {
            sample("ours", seconds);
            sample("anchor", cliSeconds);
        }
    }
    QDir::setCurrent(previous);
}

// One guess at an owner's database password against the file: the key derived (Argon2id at the
// program's cost) and the file opened with it, against the tool opening a file with a password,
// which derives its key by SQLCipher's PBKDF2 (the derivation of files under a passphrase).
void measureKeyDerivation(const DataFiles &files, int runs)
{
    QTemporaryDir work(files.folder + QStringLiteral("/work-XXXXXX"));
    const QString database = work.filePath(QStringLiteral("Zendok.db"));
    const QString password = QStringLiteral("correct horse 7");
    // Standard cost is set before the file's key is made, so both the making and each timed
    // opening use that cost.
    DatabaseKey::setCost(DatabaseKey::Cost::Standard);
    {
        FDConnection connection;
        connection.Params.Add(QStringLiteral("Database=") + database);
        // The first file is created under the key that newKeyForPassword derives from the
        // password.
        connection.Params.Add(QStringLiteral("Password=") + DatabaseKey::newKeyForPassword(password));
        connection.ExecSQL(QStringLiteral("create table t(a)"));
    }
    const QString withPassword = work.filePath(QStringLiteral("passphrase.db"));
    {
        FDConnection connection; // under the key the tool is given: the password, derived by SQLCipher
        connection.Params.Add(QStringLiteral("Database=") + withPassword);
        connection.Params.Add(QStringLiteral("Password=") + Settings::databaseKey());
        connection.ExecSQL(QStringLiteral("create table t(a)"));
    }
    const SqlCipherCli cli(withPassword);
    for (int i = -1; i < runs; ++i) {
        const double start = now();
        // Each timed run derives the key from the password again and opens the first file with it;
        // a failure to open fails the run.
        if (!DatabaseKey::keyOpening(database, password))
            failed(QStringLiteral("the file did not open with its password"));
        const double seconds = now() - start;
        const double cliSeconds = oursOnly ? 0 : cli.openStatementSeconds();
        if (i >= 0) {
            sample("ours", seconds);
            sample("anchor", cliSeconds);
        }
    }
}

} // namespace

// Row lists and runners of the other measure files, declared for measures and runChild.
QList<Measure> fullTextMeasures(); // FullTextMeasures.cpp
QList<Measure> readerMeasures();   // ReaderMeasures.cpp
bool runReaderMeasure(const QString &id, const DataFiles &files, int runs);
bool runFullTextMeasure(const QString &id, const DataFiles &files, int runs);
QList<Measure> importMeasures(); // ImportMeasures.cpp
bool runImportMeasure(const QString &id, const DataFiles &files, int runs);
QList<Measure> ebookMeasures(); // EbookMeasures.cpp
bool runEbookMeasure(const QString &id, const DataFiles &files, int runs);

const QList<Measure> &measures()
{
    // Built on the first call only; the library rows come from libraryMeasures through
    // libraryMeasure.
    static const QList<Measure> list{
        {QStringLiteral("list"),
         QStringLiteral("list all 100,000 books until the first rows are painted, with the footer total"),
         QStringLiteral("`sqlcipher`: the same select to the last row, plus the sum"),
         QStringLiteral("anchor"), 0.5},
        {QStringLiteral("search"),
         QStringLiteral("search 100,000 books (title and summary) until the grid is filled"),
         QStringLiteral("`sqlcipher`: the same LIKE select"), QStringLiteral("anchor"), 1.2},
        {QStringLiteral("sort"),
         QStringLiteral("sort 100,000 books by title (pinyin) until the grid is painted"),
         QStringLiteral(
             "`sqlcipher`: the same ordered select, by the plain column (the tool has no pinyin collation)"),
         QStringLiteral("anchor"), 1.2},
        {QStringLiteral("tree"), QStringLiteral("load a tree of 10,000 categories until fully expanded"),
         QStringLiteral("`sqlcipher`: the whole category table"), QStringLiteral("anchor"), 3.0},
        {QStringLiteral("attach"), QStringLiteral("attach a 24-megapixel JPEG (both outputs stored)"),
         QStringLiteral("ImageMagick `convert`: the same two JPEGs"), QStringLiteral("convert"), 0.3},
        {QStringLiteral("attach"), QStringLiteral("attach a 24-megapixel JPEG (both outputs stored)"),
         QStringLiteral("`convert -define jpeg:size=2000x1600` (shrink-on-load): the same two JPEGs"),
         QStringLiteral("convertShrink"), 0.3},
        {QStringLiteral("attach"), QStringLiteral("attach a 24-megapixel JPEG (both outputs stored)"),
         QStringLiteral("`vipsthumbnail`: the same two JPEGs"), QStringLiteral("vips"), 1.0},
        {QStringLiteral("export"), QStringLiteral("export 100,000 authors as comma-separated text"),
         QStringLiteral("`sqlcipher` `.mode csv` export of the same select"), QStringLiteral("anchor"), 1.5},
        {QStringLiteral("import"), QStringLiteral("import 100,000 authors from comma-separated text"),
         QStringLiteral("`sqlcipher` `.import` into the same table (one transaction)"),
         QStringLiteral("anchor"), 2.0},
        {QStringLiteral("backup"), QStringLiteral("backup of a 500 MB database"),
         QStringLiteral("`cp` followed by `sync`"), QStringLiteral("anchor"), 1.2},
        {QStringLiteral("peak"), QStringLiteral("peak memory listing 100,000 books"),
         QStringLiteral("peak memory of the window with an empty list"), QStringLiteral("empty"), 1.5, true},
        {QStringLiteral("open"), QStringLiteral("open an existing database at start"),
         QStringLiteral("`sqlcipher` opening it with the key and reading the schema"),
         QStringLiteral("anchor"), 1.3},
        {QStringLiteral("kdf"),
         QStringLiteral("one guess at an owner's database password: its key derived, the file opened"),
         QStringLiteral("`sqlcipher` opening a file with a password (PBKDF2-HMAC-SHA1, 64,000 rounds)"),
         QStringLiteral("anchor"), 100, false, QStringLiteral("ours"), true},
        libraryMeasure(0), // LibraryMeasures.cpp
        libraryMeasure(1),
        libraryMeasure(2),
    };
    // The rows of every file in one static list, this file's rows first; its order is the order
    // childIds returns.
    static const QList<Measure> all =
        list + fullTextMeasures() + fileMeasures() + importMeasures() + ebookMeasures() + readerMeasures();
    return all;
}

// Each id once, in first-seen order: the three attach rows give one attach, and the two
// largebackup rows one largebackup.
QStringList childIds()
{
    QStringList ids;
    for (const Measure &m : measures())
        if (!ids.contains(m.id))
            ids.append(m.id);
    return ids;
}

// Tries this file's ids first, then each group's runner in turn; a runner returns true when the id
// was its own, and an id that no group knows fails with "no measure".
int runChild(const QString &id, const DataFiles &files, int runs)
{
    try {
        if (id == QLatin1StringView("list"))
            measureList(files, runs);
        else if (id == QLatin1StringView("search"))
            measureSearch(files, runs);
        else if (id == QLatin1StringView("sort"))
            measureSort(files, runs);
        else if (id == QLatin1StringView("tree"))
            measureTree(files, runs);
        else if (id == QLatin1StringView("attach"))
            measureAttach(files, runs);
        else if (id == QLatin1StringView("export"))
            measureExport(files, runs);
        else if (id == QLatin1StringView("import"))
            measureImport(files, runs);
        else if (id == QLatin1StringView("backup"))
            measureBackup(files, runs);
        else if (id == QLatin1StringView("open"))
            measureOpen(files, runs);
        else if (id == QLatin1StringView("kdf"))
            measureKeyDerivation(files, runs);
        else if (runFileMeasure(id, files, runs))
            return 0;
        else if (runLibraryMeasure(id, files, runs))
            return 0;
        else if (runImportMeasure(id, files, runs))
            return 0;
        else if (runEbookMeasure(id, files, runs))
            return 0;
        else if (runReaderMeasure(id, files, runs))
            return 0;
        else if (!runFullTextMeasure(id, files, runs))
            failed(QStringLiteral("no measure %1").arg(id));
    } catch (const DataError &e) {
        // DataError is caught first so that its message() is printed; every failure prints the id
        // and returns 1.
        std::fprintf(stderr, "%s: %s\n", qPrintable(id), qPrintable(e.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(id), e.what());
        return 1;
    }
    return 0;
}

// One peak reading per process: which is "list" for all books, and anything else for the root
// category, which has no books.
int runPeak(const QString &which, const DataFiles &files)
{
    try {
        AppSession app(files);
        PaintProbe probe(listPage()->bookGrid->viewport());
        if (which == QLatin1StringView("list")) {
            app.clearTreeSelection();
        } else {
            // The root lists the books filed under no category: none.
            const QModelIndex root = mainPart<CategoryTreeView>(QStringLiteral("TreeView1"))->indexOf(0);
            if (!root.isValid())
                failed(QStringLiteral("the tree has no root"));
            mainPart<CategoryTreeView>(QStringLiteral("TreeView1"))->setCurrentIndex(root);
        }
        probe.reset();
        mainAction("htshua")->trigger();
        probe.wait("the book list to paint");
        app.check();
        if (which == QLatin1StringView("list"))
            scrollListToEnd(); // every book fetched, as the user reaching the end would
        const int rows = listPage()->bookGrid->model()->rowCount();
        // A list run needs rows and an empty run none: both sides of != are true for a list with
        // rows and both false for an empty one.
        if ((which == QLatin1StringView("list")) != (rows > 0))
            failed(QStringLiteral("the list has %1 rows").arg(rows));
        // The peak in kilobytes, printed as an integer sample named peak.
        std::printf("sample peak %lld\n", static_cast<long long>(peakMemoryKb()));
        std::fflush(stdout);
    } catch (const DataError &e) {
        // Errors name the kind, e.g. "peak list: …", and return 1.
        std::fprintf(stderr, "peak %s: %s\n", qPrintable(which), qPrintable(e.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "peak %s: %s\n", qPrintable(which), e.what());
        return 1;
    }
    return 0;
}

} // namespace bench
