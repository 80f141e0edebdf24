// The batch import and export of e-books as the window runs them (批量导入电子书, 导出电子书), on a
// fixed-seed folder of e-books: 60 % PDF, 25 % EPUB, 10 % TXT (GB18030 and UTF-8), 5 % MOBI, some in
// subfolders, 2 % duplicates; 1,000 books and about 2 GB unless ZENDOK_BENCH_EBOOKS asks for fewer
// (a reduced check of these rows). Anchors: calibredb add -r into an empty library, cp -r + sync.
#include "Measures.h"
#include "Process.h"
#include "Stall.h"

#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "books/BatchCommands.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/Shell.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <stdexcept>

namespace bench {
namespace {

// 128 × 1024 = 131,072 KB, i.e. 128 MB in kilobytes; it is sampled as the "allowed" series, the
// anchor of the peak row, whose own value is also in KB above the idle window.
constexpr double allowedKb = 128 * 1024;

// Every failure in this file goes through here as a std::runtime_error; [[noreturn]] lets callers
// use it as the only statement of an if-branch with nothing after it.
[[noreturn]] void failed(const QString &what) { throw std::runtime_error(what.toStdString()); }

void sample(const char *series, double value)
{
    // One line per sample, "sample <series> <value>" with nine decimals, flushed at once so a
    // reader of the pipe has every sample printed before a later step throws.
    std::printf("sample %s %.9f\n", series, value);
    std::fflush(stdout);
}

int bookCount()
{
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so that
    // case and any value of zero or below mean the full 1,000; larger requests are capped, e.g.
    // 5000 gives 1000 and 40 gives 40.
    const int asked = qEnvironmentVariableIntValue("ZENDOK_BENCH_EBOOKS");
    return asked > 0 ? std::min(asked, 1000) : 1000;
}

QByteArray randomBytes(QRandomGenerator &random, qint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // The buffer is filled in whole 32-bit words from the seeded generator, so the same seed and
    // the same sequence of calls give the same bytes on every build.
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

// A one-page PDF with a title and an author and, beside the page, a stream of `padding` bytes.
QByteArray pdf(int n, const QByteArray &padding)
{
    // Objects are numbered by their position, 1 to 6: catalog, page tree, page, content stream,
    // info dictionary, padding stream; the trailer relies on this numbering, and nothing refers to
    // object 6. Authors repeat every 97 books, e.g. book 200 has "Author 6".
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>",
        "<< /Length 44 >>\nstream\n0.2 0.4 0.8 rg 20 250 260 130 re f 0 0 0 rg\nendstream",
        "<< /Title (Book " + QByteArray::number(n) + ") /Author (Author " + QByteArray::number(n % 97) +
            ") >>",
        "<< /Length " + QByteArray::number(padding.size()) + " >>\nstream\n" + padding + "\nendstream",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Each object's byte offset is taken before it is appended, because the cross-reference
        // table must point at the first byte of its "N 0 obj" line.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The entry count is one more than the objects because entry 0 is the free-list head written
    // on this line.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Offsets are zero-padded to ten digits, e.g. 9 becomes "0000000009", so every entry is
    // exactly 20 bytes with " 00000 n \n".
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // /Root 1 is the catalog and /Info 5 the title and author dictionary, matching the positions
    // in `objects`.
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\n";
    // startxref carries the offset recorded just before the table was written.
    out += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

void writeEpub(const QString &path, int n, const QByteArray &padding)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        failed(QStringLiteral("cannot write ") + path);
    // Each call writes one complete entry and closes it, so entries appear in the archive in call
    // order.
    const auto part = [&](const QString &name, const QByteArray &bytes, bool stored) {
        QuaZipFile file(&zip);
        // Method 0 stores an entry uncompressed; otherwise it is deflated at level 1. A failure to
        // open any entry throws and leaves the archive unfinished.
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, stored ? 0 : Z_DEFLATED, 1))
            failed(QStringLiteral("cannot write ") + name);
        file.write(bytes);
        file.close();
    };
    // "mimetype" goes first and stored, as the EPUB container format requires of that entry.
    part(QStringLiteral("mimetype"), "application/epub+zip", true);
    part(QStringLiteral("META-INF/container.xml"),
         "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:"
         "container\"><rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/"
         "oebps-package+xml\"/></rootfiles></container>",
         false);
    part(QStringLiteral("OEBPS/content.opf"),
         QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
             "version=\"3.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>电子书%1"
             "</dc:title><dc:creator>作者%2</dc:creator></metadata><manifest><item id=\"c1\" "
             "href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/><item id=\"bin\" href=\"data.bin\" "
             "media-type=\"application/octet-stream\"/></manifest><spine><itemref idref=\"c1\"/></spine>"
             "</package>")
             .arg(n)
             .arg(n % 97)
             .toUtf8(),
         false);
    part(QStringLiteral("OEBPS/c1.xhtml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>"
         "chapter</p></body></html>",
         false);
    // The random padding is stored, not deflated, since random bytes do not shrink; it is listed
    // in the manifest but not in the spine.
    part(QStringLiteral("OEBPS/data.bin"), padding, true);
    // Closing the archive writes its central directory; until then the file is not a readable zip.
    zip.close();
}

// The folder, made once per size; a marker file says it is complete.
QString ebookFolder(const DataFiles &files)
{
    const int books = bookCount();
    // The book count is part of the folder name, so each ZENDOK_BENCH_EBOOKS value gets its own
    // folder, built once.
    const QString folder = files.folder + QStringLiteral("/ebooks-%1-v1").arg(books);
    // The marker is written only after every book and copy exists, so an interrupted build has no
    // marker and the next call deletes the folder and starts over.
    const QString done = folder + QStringLiteral(".done");
    if (QFileInfo::exists(done))
        return folder;
    std::fprintf(stderr, "making %s\n", qPrintable(folder));
    QDir(folder).removeRecursively();
    // A fixed seed gives the same files on every build of the same count.
    QRandomGenerator random(20261214);
    // 2,000,000 bytes per book on average; with the draw below, sizes fall in [1,000,000,
    // 3,000,000), so 1,000 books come to about 2 GB.
    const qint64 averageBytes = 2'000'000'000LL / 1000;
    // Two percent of the books are copies, at least one: 1,000 books give 20 copies and 980
    // originals, 40 books give one.
    const int duplicates = std::max(1, books / 50);
    QStringList made;
    for (int i = 0; i < books - duplicates; ++i) {
        // Positions 0–11 of each 20 are PDF, 12–16 EPUB, 17–18 TXT and 19 MOBI.
        const int kind = i % 20; // 12 PDF, 5 EPUB, 2 TXT, 1 MOBI in every 20
        // Every fourth book goes into one of seven subfolders by i % 7, e.g. book 8 into 分类1; the
        // others sit at the top level.
        const QString sub = i % 4 == 0 ? QStringLiteral("/分类%1").arg(i % 7) : QString();
        QDir().mkpath(folder + sub);
        // bounded() excludes its upper bound, so the drawn size is below 1.5 × the average.
        const qint64 size = averageBytes / 2 + qint64(random.bounded(int(averageBytes)));
        QString path;
        if (kind < 12) {
            path = folder + sub + QStringLiteral("/书%1.pdf").arg(i);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(pdf(i, randomBytes(random, size))) < 0)
                failed(QStringLiteral("cannot write ") + path);
        } else if (kind < 17) {
            path = folder + sub + QStringLiteral("/书%1.epub").arg(i);
            writeEpub(path, i, randomBytes(random, size));
        } else if (kind < 19) {
            path = folder + sub + QStringLiteral("/书%1.txt").arg(i);
            QString text;
            // The text grows until three bytes per character reach a quarter of the drawn size, so
            // text files come out far smaller than the other kinds and consume no random bytes.
            while (text.size() * 3 < size / 4)
                text += QStringLiteral("第%1章 这是一段用于测试的正文。\n").arg(text.size());
            // Kind 17 is written as UTF-8 and kind 18 as GB18030, giving both encodings in each
            // block of 20.
            const QByteArray bytes = kind == 17 ? text.toUtf8() : QStringEncoder("GB18030").encode(text);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) < 0)
                failed(QStringLiteral("cannot write ") + path);
        } else {
            path = folder + sub + QStringLiteral("/书%1.mobi").arg(i);
            // "Book" padded with NULs to 60 bytes puts "BOOKMOBI" at offset 60, the PalmDB type
            // and creator fields by which MOBI files are recognised.
            QByteArray bytes = QByteArray("Book").leftJustified(60, '\0') + "BOOKMOBI";
            bytes += randomBytes(random, size);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) < 0)
                failed(QStringLiteral("cannot write ") + path);
        }
        // Only originals are collected, so copies are always taken from files of the first loop.
        made << path;
    }
    QDir().mkpath(folder + QStringLiteral("/副本"));
    for (int d = 0; d < duplicates; ++d) {
        // Copy d takes original (d × 7) mod the number of originals, e.g. with 980 originals copy
        // 3 takes original 21. All copies land flat in 副本 under their source's file name.
        const QString source = made.at(d * 7 % made.size());
        if (!QFile::copy(source, folder + QStringLiteral("/副本/") + QFileInfo(source).fileName()))
            failed(QStringLiteral("cannot copy ") + source);
    }
    QFile marker(done);
    if (!marker.open(QIODevice::WriteOnly))
        failed(QStringLiteral("cannot write ") + done);
    return folder;
}

// Runs the event loop as the program's own would, asleep between events (a tick of this timer at the
// least), until `done` holds: a loop that polls would take a core from the work it waits for.
void waitFor(const std::function<bool()> &done, const char *what, double seconds = 3600)
{
    const double limit = now() + seconds;
    QTimer tick;
    // The 20 ms timer keeps WaitForMoreEvents from sleeping indefinitely, so the condition and the
    // deadline are checked again at least that often even when nothing else happens.
    tick.start(20);
    while (!done()) {
        if (now() > limit)
            failed(QStringLiteral("timed out waiting for %1").arg(QLatin1String(what)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// A click on a category of the tree, as the mouse gives it: the time until its list is loaded.
double clickOnTree(int key)
{
    CategoryTreeView *tree = mainPart<CategoryTreeView>(QStringLiteral("TreeView1"));
    // The click lands at the centre of the row drawn for `key`.
    const QPoint at = tree->keyRect(key).center();
    // sendEvent delivers press and release synchronously, so the time covers whatever their
    // handlers do before returning, not work they leave to later events.
    const double start = now();
    QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &press);
    // The release carries no held buttons, since the left button is no longer down.
    QMouseEvent release(QEvent::MouseButtonRelease, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &release);
    return now() - start;
}

void measureEbooks(const DataFiles &files, int runs)
{
    const QString folder = ebookFolder(files);
    // Both recorders span all runs; answers are queued into `dialogs` before each triggered
    // action, and its lastText() feeds the failure messages.
    Dialogs::Recorder dialogs;
    Shell::Recorder shell;
    const QString previous = QDir::currentPath();
    // Run −1 is a warm-up that performs every step, anchors included, but its samples are skipped
    // at the end.
    for (int i = -1; i < runs; ++i) {
        // Each run works in a new temporary directory made current, so startProgram finds no
        // catalogue there; the old directory is restored before `work` is deleted at the end of
        // the iteration.
        QTemporaryDir work(files.folder + QStringLiteral("/work-XXXXXX"));
        QDir::setCurrent(work.path());
        startProgram(); // an empty catalogue, made at the first start
        program().login()->show();
        // The login fields are filled only once the connection is up.
        waitFor([] { return program().session().connection().Connected(); }, "the database");
        program().login()->Edit1->setText(QStringLiteral("Admin"));
        program().login()->Edit2->setText(Settings::adminPassword());
        program().login()->Panel1Click();
        // Panel1Click is expected to have shown the main window by the time it returns; otherwise
        // the run fails with the last dialog text.
        if (!program().main()->isVisible())
            failed(QStringLiteral("login failed: ") + dialogs.lastText());
        waitFor([] { return loader() && !loader()->isLoading(); }, "the tree");
        Tmain *m = program().main();
        auto *batch = m->findChild<BatchCommands *>(QStringLiteral("batchCommands"));
        mainPart<QTabWidget>(QStringLiteral("RzPageControl1"))
            ->setCurrentWidget(mainPart<QWidget>(QStringLiteral("TabSheet1")));
        // A first click and 50 rounds of events are spent here so this loading does not fall
        // inside the timed import.
        clickOnTree(0);
        for (int settle = 0; settle < 50; ++settle)
            QCoreApplication::processEvents();

        // The import, with the window's stalls and a click on the tree every 300 ms.
        const qint64 idle = restartPeakMemory();
        dialogs.answers << folder;
        StallMeter stall;
        double longestClick = 0;
        int clickOn = 1;
        QTimer clicker;
        // Each tick clicks categories 1 and 0 in turn, so every click changes the selection, and
        // keeps the slowest; the clicker is stopped before the captured locals go out of scope.
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            longestClick = std::max(longestClick, clickOnTree(clickOn));
            clickOn = clickOn == 1 ? 0 : 1;
        });
        const double start = now();
        stall.start();
        clicker.start(300);
        m->findChild<QAction *>(QStringLiteral("pldaoru"))->trigger();
        // The import counts as finished when the batch commands are no longer busy.
        waitFor([batch] { return !batch->busy(); }, "the import");
        const double imported = now() - start;
        clicker.stop();
        const double longestStall = stall.stop();
        // Peak memory is read straight after the first import, so the second import and the export
        // do not count toward it.
        const qint64 peak = peakMemoryKb();
        const int books = program()
                              .session()
                              .connection()
                              .ExecSQLScalar(QStringLiteral("select count(*) from htxx"))
                              .toInt();
        // At least 90 % of the requested books must be stored, e.g. 900 of 1,000.
        if (books < bookCount() * 9 / 10)
            failed(QStringLiteral("the import stored %1 books: %2").arg(books).arg(dialogs.lastText()));

        // Again: every file a duplicate.
        clickOnTree(0);
        dialogs.answers << folder;
        const double againStart = now();
        m->findChild<QAction *>(QStringLiteral("pldaoru"))->trigger();
        waitFor([batch] { return !batch->busy(); }, "the second import");
        const double again = now() - againStart;

        // The export of the books listed (all of them, filed under no category).
        clickOnTree(0);
        const QString out = work.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        dialogs.answers << Dialogs::Yes << QVariant(QVariantList{out, false});
        const double exportStart = now();
        m->findChild<QAction *>(QStringLiteral("pldaochu"))->trigger();
        waitFor([batch] { return !batch->busy(); }, "the export");
        // sync runs inside the timed export so that the flush to disk is counted, as it is in the
        // cp -r + sync anchor.
        const RunResult synced = runProcess({QStringLiteral("sync")});
        const double exported = now() - exportStart;
        if (!synced.ok())
            failed(QStringLiteral("sync failed"));
        // The program is closed before the anchors run, so they do not compete with it.
        endProgram();
        QDir::setCurrent(previous);

        // The anchors.
        double copied = 0;
        double calibre = 0;
        if (!oursOnly) {
            const QString copy = work.filePath(QStringLiteral("copy"));
            // The paths travel as $0 and $1 and are quoted, so names with spaces or non-ASCII
            // characters pass unchanged; sync runs in the same shell and is timed with the copy.
            const RunResult cp = runProcess({QStringLiteral("sh"), QStringLiteral("-c"),
                                             QStringLiteral("cp -r \"$0\" \"$1\" && sync"), folder, copy});
            if (!cp.ok())
                failed(QStringLiteral("cp failed: ") + cp.errors);
            copied = cp.seconds;
            const RunResult cal =
                runProcess({QStringLiteral("calibredb"), QStringLiteral("add"), QStringLiteral("-r"), folder,
                            QStringLiteral("--library-path"), work.filePath(QStringLiteral("calibre"))});
            // A failing or absent calibredb is not fatal: `calibre` stays 0 and its sample is
            // omitted below.
            if (cal.ok())
                calibre = cal.seconds;
            else
                std::fprintf(stderr,
                             "calibredb add failed or is missing (scripts/install-deps --bench): %s\n",
                             qPrintable(cal.errors.left(200)));
        }
        if (i < 0)
            continue;
        sample("import", imported);
        sample("again", again);
        sample("export", exported);
        // Both values are in KB, comparable with allowedKb.
        sample("peak", double(peak - idle));
        sample("allowed", allowedKb);
        sample("stall", longestStall);
        sample("click", longestClick);
        // The 0.1 s limit is the anchor shared by the stall and click rows.
        sample("limit", 0.1);
        if (!oursOnly) {
            sample("cpsync", copied);
            if (calibre > 0)
                sample("calibre", calibre);
        }
    }
}

} // namespace

QList<Measure> ebookMeasures()
{
    // All seven rows share the id "ebooks", so one call of measureEbooks prints the samples of
    // every row; each row names the series it reads for itself and for its anchor, e.g. the second
    // import is set against "import".
    const QString import = QStringLiteral("import a folder of 1,000 e-books (about 2 GB) until every book is "
                                          "stored with its cover (批量导入电子书)");
    const QString id = QStringLiteral("ebooks");
    return {
        {id, import, QStringLiteral("`calibredb add -r` of the same folder into an empty library"),
         QStringLiteral("calibre"), 1.0, false, QStringLiteral("import")},
        {id, import, QStringLiteral("`cp -r` of the folder followed by `sync`"), QStringLiteral("cpsync"),
         2.5, false, QStringLiteral("import")},
        {id, QStringLiteral("peak memory during the import, above the idle window"),
         QStringLiteral("128 MB above the idle window"), QStringLiteral("allowed"), 1.0, true,
         QStringLiteral("peak")},
        {id, QStringLiteral("longest stall of the window's event loop during the import (10 ms timer)"),
         QStringLiteral("100 ms"), QStringLiteral("limit"), 1.0, false, QStringLiteral("stall")},
        {id,
         QStringLiteral("longest wait of a click on the tree (until its list is loaded) during the import"),
         QStringLiteral("100 ms"), QStringLiteral("limit"), 1.0, false, QStringLiteral("click")},
        {id, QStringLiteral("import the same folder again (every file a duplicate)"),
         QStringLiteral("the first import"), QStringLiteral("import"), 0.2, false, QStringLiteral("again")},
        {id, QStringLiteral("export the 1,000 books to a folder (导出电子书), with `sync`"),
         QStringLiteral("`cp -r` + `sync`"), QStringLiteral("cpsync"), 1.5, false, QStringLiteral("export")},
    };
}

bool runEbookMeasure(const QString &id, const DataFiles &files, int runs)
{
    // Any other id returns false without running anything, leaving it for another group of
    // measures.
    if (id != QLatin1StringView("ebooks"))
        return false;
    measureEbooks(files, runs);
    return true;
}

} // namespace bench
