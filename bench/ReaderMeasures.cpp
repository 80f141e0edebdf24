// Rows of the private reader: a stored book opened in 阅读 until its first page is painted, pages
// turned, a text book's last chapter reached, and the window's longest stall meanwhile.
//   reader-pdf   500-page PDF: page 1 painted       vs pdftoppm -r 96 of page 1 on the clear file
//                PageDown: next page painted        vs pdftoppm of one page at the same size
//                longest stall (open, 50 turns, a find) vs 100 ms
//   reader-txt   100 MB GB18030 text: first page    vs iconv -f GB18030 of the whole file
//                its last chapter shown             vs the same
//   reader-bigpdf 400 MB PDF: page 1 painted        vs pdftoppm -r 96 of page 1 on the clear file
//                peak memory meanwhile              vs the idle window's + 128 MB
#include "Generator.h"
#include "Measures.h"
#include "Process.h"
#include "Stall.h"

#include "exchange/TextDecoder.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/FileContent.h"
#include "reader/ReaderWindow.h"
#include "reader/ReadingStore.h"
#include "session/DataFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace bench {
namespace {

// The find in measurePdf looks for the heading of page 400, so this count must stay at 400 or more
// for that find to match anything.
constexpr int PdfPages = 500;
// Each run presses PageDown this many times, and only the median of these turn times is printed.
constexpr int Turns = 50;
// writeText only checks this count after writing a whole chapter, so the file ends up a little
// past 100,000,000 bytes, by less than one chapter.
constexpr qint64 TextBytes = 100'000'000;

// Nothing in this file catches the exception, so any failure ends the whole measure and passes up
// out of runReaderMeasure.
[[noreturn]] void failed(const QString &what) { throw std::runtime_error(what.toStdString()); }

// orchestrate in main.cpp reads these lines as exactly three space-separated fields, so a series
// name must contain no spaces. The flush writes each sample out at once, so nothing sits in the
// buffer if the child dies later.
void sample(const char *series, double value)
{
    std::printf("sample %s %.9f\n", series, value);
    std::fflush(stdout);
}

// ensureFiles and ensureBigPdf only check whether their catalogue exists in this folder, so
// renaming the folder makes both rebuild every book.
QString folderOf(const DataFiles &files) { return files.folder + QStringLiteral("/reader-v1"); }

// Each page is one word-wrapped drawText into the full page rectangle: a heading with the 1-based
// page number, then 40 lines that carry the page and line numbers. Because of those numbers the
// text of every page is different.
void writePdf(const QString &path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    for (int page = 0; page < PdfPages; ++page) {
        // QPdfWriter starts with one page already open, so a new page is only added before the
        // second and later pages.
        if (page > 0)
            writer.newPage();
        QString text = QStringLiteral("第 %1 页\n").arg(page + 1);
        for (int line = 0; line < 40; ++line)
            text += QStringLiteral("江南小镇的老琴师每天清晨在河边拉琴，reader page %1 line %2。\n")
                        .arg(page)
                        .arg(line);
        painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::TextWordWrap, text);
    }
    // QPainter::end returns false when the writer could not finish the file, and that is the only
    // write error checked here.
    if (!painter.end())
        failed(QStringLiteral("cannot write %1").arg(path));
}

// Writes whole chapters numbered from 1, each a heading followed by 400 indented lines.
// measureText relies on every chapter's text starting with its heading line.
void writeText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failed(QStringLiteral("cannot write %1").arg(path));
    qint64 written = 0;
    for (int chapter = 1; written < TextBytes; ++chapter) {
        QString text = QStringLiteral("第%1章 江南\n").arg(chapter);
        for (int line = 0; line < 400; ++line)
            text += QStringLiteral("　　老琴师每天清晨在河边拉琴，镇上的人都认得他，第%1章第%2行。\n")
                        .arg(chapter)
                        .arg(line);
        // Encoding one chapter at a time keeps only one chapter's text and bytes in memory, never
        // the full 100 MB.
        const QByteArray bytes = exchange::encodeGb18030(text);
        // A short write counts as a failure, just like an error.
        if (file.write(bytes) != bytes.size())
            failed(QStringLiteral("cannot write %1").arg(path));
        written += bytes.size();
    }
}

// The file at `path` stored as a new attachment of book 1, the way the program stores a file.
void store(FDConnection &connection, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failed(QStringLiteral("cannot read %1").arg(path));
    // The file's bytes go through the writer first. Its value then goes into the fujian column of
    // the new row, and attach is called last because only after the insert is the row id known.
    FileContent::Writer content(connection);
    if (!content.write(file, file.size()))
        failed(QStringLiteral("cannot store %1").arg(path));
    const QString name = QFileInfo(path).fileName();
    // The row belongs to htxxID 1. leixing takes the last three characters of the name, which is
    // "pdf" or "txt" for these books, and pic is an empty blob.
    connection.ExecSQL(QStringLiteral("insert into htfujian(htxxID, filename, leixing, pic, fujian) "
                                      "values(1, ?, ?, x'', ?)"),
                       {name, name.right(3), content.value()});
    content.attach(connection.lastInsertRowId());
}

// The books, and a catalogue holding them as attachments 1 (the PDF) and 2 (the text), in pieces.
QString ensureFiles(const DataFiles &files)
{
    // The catalogue's existence is the only sign that everything was built. The PDF and text are
    // rewritten whenever it is missing.
    const QString folder = folderOf(files);
    const QString catalogue = folder + QStringLiteral("/reader-pieces.db");
    if (QFile::exists(catalogue))
        return catalogue;
    QDir().mkpath(folder);
    std::fprintf(stderr, "making a %d-page PDF and a 100 MB GB18030 text\n", PdfPages);
    writePdf(folder + QStringLiteral("/long.pdf"));
    writeText(folder + QStringLiteral("/novel.txt"));
    // The catalogue is built under a .part name and renamed only at the end, so a build that stops
    // partway leaves no catalogue and the next run starts over. Any .part left from such a build
    // is removed first.
    const QString part = catalogue + QStringLiteral(".part");
    QFile::remove(part);
    {
        // The connection lives only inside this block, so it is gone before the file is renamed.
        FDConnection connection;
        openDatabase(connection, part);
        connection.StartTransaction();
        for (const QString &statement : DataFile::createStatements())
            connection.ExecSQL(statement);
        connection.Commit();
        // The books are stored in this order so that long.pdf is attachment 1 and novel.txt is
        // attachment 2. The ReaderWindow::open calls below rely on that order.
        for (const QString &name : {QStringLiteral("long.pdf"), QStringLiteral("novel.txt")})
            store(connection, folder + u'/' + name);
    }
    if (!QFile::rename(part, catalogue))
        failed(QStringLiteral("cannot keep %1").arg(catalogue));
    return catalogue;
}

// This is the total the padding stream is sized to reach. The file ends up close to it, not
// exactly on it.
constexpr qint64 BigPdfBytes = 400'000'000;

// A PDF of 400 MB: a page of text and, beside it, a stream of random bytes that makes up the
// size (as scans and pictures do in a large book). Written a block at a time.
void writeBigPdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failed(QStringLiteral("cannot write %1").arg(path));
    const auto put = [&](const QByteArray &bytes) {
        if (file.write(bytes) != bytes.size())
            failed(QStringLiteral("cannot write %1").arg(path));
    };
    // The page's content is one line of Helvetica text and one filled rectangle, so drawing page 1
    // costs little next to the file's size.
    const QByteArray content = "BT /F1 28 Tf 72 700 Td (Page 1 of a large book) Tj ET\n"
                               "0.2 0.4 0.8 rg 72 200 450 400 re f\n";
    // Objects are numbered by their place in this list, starting at 1. The references "2 0 R", "3
    // 0 R" and "4 0 R" depend on this order, as does the object number given to the padding
    // stream.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    put("%PDF-1.4\n");
    // The byte offset of each object is recorded just before the object is written. The xref table
    // at the end lists these offsets.
    QList<qint64> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << file.pos();
        put(QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n");
    }
    // 1024 bytes are held back for the stream's own header, its end and the xref and trailer. For
    // example, with 900 bytes already written, the padding is 400,000,000 − 900 − 1024 =
    // 399,998,076 bytes.
    const qint64 padding = BigPdfBytes - file.pos() - 1024;
    offsets << file.pos();
    put(QByteArray::number(objects.size() + 1) + " 0 obj\n<< /Length " + QByteArray::number(padding) +
        " >>\nstream\n");
    // The fixed seed makes every build of the file byte-for-byte the same.
    QRandomGenerator random(400);
    // The 8 MiB block is filled fresh each pass as size/4 32-bit words. That is why it may start
    // uninitialised.
    QByteArray block(8 * 1024 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < padding; done += block.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        // The last block is cut to what is left of the padding. With 399,998,076 bytes, 47 full
        // blocks (394,264,576 bytes) are written, then 5,733,500 bytes.
        put(block.first(qsizetype(std::min<qint64>(block.size(), padding - done))));
    }
    put("\nendstream\nendobj\n");
    const qint64 xref = file.pos();
    // The xref section starts at object 0, which is the free entry with generation 65535. It
    // counts offsets+1 entries: 6 here, for the five objects plus entry 0. Each entry is a
    // 10-digit zero-padded offset, a 5-digit generation, "n" and a space plus newline.
    QByteArray tail = "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qint64 offset : std::as_const(offsets))
        tail += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // /Size gives the same entry count, and /Root names object 1, the catalog.
    tail += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\n";
    // startxref gives the byte offset at which the xref table begins.
    tail += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    put(tail);
}

// The large PDF and a catalogue holding it as attachment 1, apart from the other books so that
// neither is made for the other's rows.
QString ensureBigPdf(const DataFiles &files)
{
    const QString folder = folderOf(files);
    const QString catalogue = folder + QStringLiteral("/bigpdf-pieces.db");
    if (QFile::exists(catalogue))
        return catalogue;
    QDir().mkpath(folder);
    std::fprintf(stderr, "making a 400 MB PDF\n");
    const QString pdf = folder + QStringLiteral("/big.pdf");
    writeBigPdf(pdf);
    const QString part = catalogue + QStringLiteral(".part");
    QFile::remove(part);
    {
        FDConnection connection;
        openDatabase(connection, part);
        connection.StartTransaction();
        for (const QString &statement : DataFile::createStatements())
            connection.ExecSQL(statement);
        connection.Commit();
        // This catalogue holds a single attachment, so the big PDF is attachment 1 here, as it is
        // for the 500-page PDF in the other catalogue.
        store(connection, pdf);
    }
    if (!QFile::rename(part, catalogue))
        failed(QStringLiteral("cannot keep %1").arg(catalogue));
    return catalogue;
}

// Runs the event loop until `done` holds; fails after a minute.
void waitFor(const std::function<bool()> &done)
{
    const double start = now();
    // The condition is checked before any events run. Each later check comes after a nested loop
    // of about 1 ms, which lets the reader's timers, queued events and painting go ahead.
    while (!done()) {
        // The minute is only checked between loops, so one event that blocks for a long time can
        // run past it before the wait fails.
        if (now() - start > 60)
            failed(QStringLiteral("the reader did not answer in time"));
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Closes the window and deletes it at once: a window left for the event loop to delete would go on
// reading its book (a text's chapter scan) during the next run, since the loops run here are nested.
void closeReader(ReaderWindow *reader)
{
    // The QPointer turns null when the window object is destroyed. That is how the wait below
    // learns the delete has happened.
    const QPointer<ReaderWindow> gone(reader);
    reader->close();
    // Deferred deletes may not be carried out by the nested loops of waitFor, so any pending ones
    // are sent here. If closing the window never leads to its deletion, the wait fails after a
    // minute.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitFor([&gone] { return gone.isNull(); });
}

// Returns the upper of the two middle values when the count is even, so for 50 turns it is the
// 26th smallest. It returns 0 when the list is empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void measurePdf(const DataFiles &files, int runs)
{
    const QString catalogue = ensureFiles(files);
    const QString clear = folderOf(files) + QStringLiteral("/long.pdf");
    FDConnection connection;
    openDatabase(connection, catalogue);
    StallMeter stall;
    // Run −1 is a warm-up. It does everything, but its samples are not printed, so each series
    // gets exactly `runs` samples.
    for (int i = -1; i < runs; ++i) {
        // Before every run the table is made sure to exist and then emptied of all rows, so each
        // run opens the book from the same stored state.
        reader::ensureTables(connection);
        connection.ExecSQL(QStringLiteral("delete from yuedujindu"), {});
        // The stall meter is started before the open and stopped after the find, so the longest
        // stall covers the open, the turns and the find.
        stall.start();
        const double start = now();
        ReaderWindow *reader = ReaderWindow::open(connection, 1, 1);
        if (!reader)
            failed(QStringLiteral("the reader did not open"));
        // Opening counts as done only when the window is ready and a page image has been shown.
        waitFor([reader] { return reader->isReady() && !reader->shownPage().isNull(); });
        const double opened = now() - start;
        // The width of the shown page sets pdftoppm's output width for the page anchor, so both
        // sides draw the same number of pixels.
        const QSize shownSize = reader->shownPage().size();
        QList<double> turns;
        for (int turn = 0; turn < Turns; ++turn) {
            const QImage before = reader->shownPage();
            const double turnStart = now();
            reader->nextPage();
            // Both conditions must hold. The place can move on before the new image is shown, and
            // a changed cache key means a different image has been set.
            waitFor([&] {
                return reader->place() == turn + 1 && reader->shownPage().cacheKey() != before.cacheKey();
            });
            turns << now() - turnStart;
        }
        // The text matches the heading of page 400 written by writePdf.
        reader->findChild<QLineEdit *>(QStringLiteral("chazhao"))->setText(QStringLiteral("第 400 页"));
        bool found = false;
        // The connection is made before findNext, so a signal emitted during findNext itself is
        // still seen. Because its context is the reader, it goes away with the window, before the
        // local `found` it captures is gone.
        QObject::connect(reader, &ReaderWindow::findDone, reader, [&found] { found = true; });
        reader->findNext();
        waitFor([&] { return found; });
        const double longestStall = stall.stop();
        closeReader(reader);

        double anchorOpen = 0;
        double anchorPage = 0;
        // With --ours-only both anchors stay 0, which are still printed as samples.
        if (!oursOnly) {
            const QString prefix = folderOf(files) + QStringLiteral("/page");
            // Page 1 is drawn at 96 dpi into PNG files with the given prefix in the data folder.
            // Each run writes over the same files.
            RunResult run = runProcess({QStringLiteral("pdftoppm"), QStringLiteral("-f"), QStringLiteral("1"),
                                        QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-r"),
                                        QStringLiteral("96"), QStringLiteral("-png"), clear, prefix});
            if (!run.ok())
                failed(QStringLiteral("pdftoppm failed"));
            anchorOpen = run.seconds;
            // Page 2 is drawn scaled to the shown width, and a height of −1 keeps the page's
            // aspect ratio.
            run = runProcess({QStringLiteral("pdftoppm"), QStringLiteral("-f"), QStringLiteral("2"),
                              QStringLiteral("-l"), QStringLiteral("2"), QStringLiteral("-scale-to-x"),
                              QString::number(shownSize.width()), QStringLiteral("-scale-to-y"),
                              QStringLiteral("-1"), QStringLiteral("-png"), clear, prefix});
            if (!run.ok())
                failed(QStringLiteral("pdftoppm failed"));
            anchorPage = run.seconds;
        }
        if (i >= 0) {
            sample("ours", opened);
            sample("anchor", anchorOpen);
            sample("turn", median(turns));
            sample("anchorPage", anchorPage);
            sample("stall", longestStall);
            // The 100 ms limit goes out as its own series, so the stall row can work out a ratio
            // like the other rows. A 0.08 s stall gives 0.8 against the target of 1.0.
            sample("stallLimit", 0.1);
        }
    }
}

void measureText(const DataFiles &files, int runs)
{
    const QString catalogue = ensureFiles(files);
    const QString clear = folderOf(files) + QStringLiteral("/novel.txt");
    FDConnection connection;
    openDatabase(connection, catalogue);
    for (int i = -1; i < runs; ++i) {
        reader::ensureTables(connection);
        connection.ExecSQL(QStringLiteral("delete from yuedujindu"), {});
        const double start = now();
        // The PDF and the text differ only in the last argument, 1 and 2, which matches the order
        // in which ensureFiles stored them.
        ReaderWindow *reader = ReaderWindow::open(connection, 1, 2);
        if (!reader)
            failed(QStringLiteral("the reader did not open"));
        // For a text book, opening counts as done once any text is shown.
        waitFor([reader] { return reader->isReady() && !reader->shownText().isEmpty(); });
        const double opened = now() - start;
        // The last chapter from the table of contents, once it is there.
        auto *toc = reader->findChild<QTreeWidget *>(QStringLiteral("mulu"));
        // The timer starts before waiting for the table of contents, so the jump time also
        // includes the time taken to fill that table.
        const double jumpStart = now();
        waitFor([toc] { return toc->topLevelItemCount() > 0; });
        // The last top-level entry is used as the last chapter. The wait below matches on its
        // title because each chapter's text begins with its heading.
        QTreeWidgetItem *last = toc->topLevelItem(toc->topLevelItemCount() - 1);
        const QString title = last->text(0);
        Q_EMIT toc->itemActivated(last, 0);
        waitFor([&] { return reader->shownText().startsWith(title); });
        const double jumped = now() - jumpStart;
        closeReader(reader);
        double anchor = 0;
        if (!oursOnly) {
            // A shell runs iconv only so that its output can go to /dev/null. The whole file is
            // decoded, and the same anchor serves for both the open and the last-chapter rows.
            const RunResult run =
                runProcess({QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("iconv -f GB18030 -t UTF-8 '%1' > /dev/null").arg(clear)});
            if (!run.ok())
                failed(QStringLiteral("iconv failed"));
            anchor = run.seconds;
        }
        if (i >= 0) {
            sample("ours", opened);
            sample("lastChapter", jumped);
            sample("anchor", anchor);
        }
    }
}

// The stored 400 MB PDF opened until page 1 is painted, and the memory that takes above the idle
// window's: the peak is reset once the window is idle.
void measureBigPdf(const DataFiles &files, int runs)
{
    const QString catalogue = ensureBigPdf(files);
    const QString clear = folderOf(files) + QStringLiteral("/big.pdf");
    FDConnection connection;
    openDatabase(connection, catalogue);
    // The table is made sure to exist once, before the loop. Each run below only empties it.
    reader::ensureTables(connection);
    Dialogs::Recorder said; // a message would wait for a click for ever: it fails the run instead
    for (int i = -1; i < runs; ++i) {
        connection.ExecSQL(QStringLiteral("delete from yuedujindu"), {});
        waitFor([] { return true; });
        // This resets the peak to what the process holds once the last run's window has gone, and
        // keeps that figure as the baseline for peakLimit.
        const qint64 idle = restartPeakMemory();
        const double start = now();
        ReaderWindow *reader = ReaderWindow::open(connection, 1, 1);
        if (!reader)
            failed(QStringLiteral("the reader did not open"));
        // The dialog recorder is checked on every poll, so a message shown while opening ends the
        // run with that message's text.
        waitFor([&] {
            if (!said.shown.isEmpty())
                failed(said.lastText());
            return reader->isReady() && !reader->shownPage().isNull();
        });
        const double opened = now() - start;
        // The peak is read before the window is closed, so it includes everything the window held
        // while drawing page 1.
        const qint64 peak = peakMemoryKb();
        closeReader(reader);
        double anchor = 0;
        if (!oursOnly) {
            const RunResult run = runProcess(
                {QStringLiteral("pdftoppm"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                 QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                 clear, folderOf(files) + QStringLiteral("/bigpage")});
            if (!run.ok())
                failed(QStringLiteral("pdftoppm failed"));
            anchor = run.seconds;
        }
        if (i >= 0) {
            sample("ours", opened);
            sample("anchor", anchor);
            sample("peak", double(peak));
            // 128 × 1024 kB is 128 MB, given in kB like the peak. orchestrate divides both by 1024
            // when showing memory rows.
            sample("peakLimit", double(idle + 128 * 1024));
        }
    }
}

} // namespace

// Several rows share one id. A single child run for an id prints every series, and each row picks
// its own ours and anchor series from them. orchestrate compares each target with the ratio of the
// two medians and prints the rows in the order of this list.
QList<Measure> readerMeasures()
{
    Measure turn{QStringLiteral("reader-pdf"),
                 QStringLiteral("next page painted after PageDown, median over 50 turns"),
                 QStringLiteral("`pdftoppm` of one page at the same size"), QStringLiteral("anchorPage"),
                 0.3};
    turn.oursSeries = QStringLiteral("turn");
    Measure stall{QStringLiteral("reader-pdf"),
                  QStringLiteral("longest stall of the window while reading (open, 50 turns, a find)"),
                  QStringLiteral("100 ms"), QStringLiteral("stallLimit"), 1.0};
    stall.oursSeries = QStringLiteral("stall");
    Measure lastChapter{QStringLiteral("reader-txt"),
                        QStringLiteral("阅读 on a 100 MB GB18030 .txt: jump to its last chapter"),
                        QStringLiteral("`iconv -f GB18030` of the whole file"), QStringLiteral("anchor"),
                        0.1};
    lastChapter.oursSeries = QStringLiteral("lastChapter");
    Measure bigPeak{QStringLiteral("reader-bigpdf"),
                    QStringLiteral("阅读 on the stored 400 MB PDF: peak memory until page 1 is painted"),
                    QStringLiteral("peak memory of the idle window + 128 MB"),
                    QStringLiteral("peakLimit"),
                    1.0,
                    true};
    bigPeak.oursSeries = QStringLiteral("peak");
    return {
        {QStringLiteral("reader-pdf"),
         QStringLiteral("阅读 on the stored 500-page PDF until page 1 is painted"),
         QStringLiteral("`pdftoppm -f 1 -l 1 -r 96` on the clear file"), QStringLiteral("anchor"), 1.0},
        turn,
        {QStringLiteral("reader-txt"),
         QStringLiteral("阅读 on a 100 MB GB18030 .txt until the first page is painted"),
         QStringLiteral("`iconv -f GB18030` of the whole file"), QStringLiteral("anchor"), 0.1},
        lastChapter,
        stall,
        {QStringLiteral("reader-bigpdf"),
         QStringLiteral("阅读 on the stored 400 MB PDF until page 1 is painted"),
         QStringLiteral("`pdftoppm -f 1 -l 1 -r 96` on the clear file"), QStringLiteral("anchor"), 1.2},
        bigPeak,
    };
}

// It returns false only when the id is none of the three reader ids, and in that case nothing has
// run.
bool runReaderMeasure(const QString &id, const DataFiles &files, int runs)
{
    if (id == QLatin1String("reader-pdf"))
        measurePdf(files, runs);
    else if (id == QLatin1String("reader-txt"))
        measureText(files, runs);
    else if (id == QLatin1String("reader-bigpdf"))
        measureBigPdf(files, runs);
    else
        return false;
    return true;
}

} // namespace bench
