// Benchmark rows of the e-books: the full-text index, its search and the cover of a long PDF.
//   fulltext-index   index 1,000 generated PDFs of 20 pages   vs pdftotext on each of them
//   fulltext-search  a two-character Chinese word             vs grep -c over the extracted text
//   cover            cover of a 500-page PDF at attach        vs pdftoppm of its first page
#include "Generator.h"
#include "Measures.h"
#include "Process.h"

#include "session/DataFile.h"
#include "ebooks/EbookInspect.h"
#include "ebooks/FullTextIndex.h"
#include "platform/FDConnection.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <cstdio>
#include <stdexcept>

namespace bench {
namespace {

// The checks below rest on this count: indexing must report exactly 1,000 files, and the search
// expects (1000 + 7) / 8 = 125 hits, one per file whose number is a multiple of eight (0, 8, …,
// 992).
constexpr int PdfCount = 1000;
constexpr int PdfPages = 20;
constexpr int LongPdfPages = 500;
// Put into every eighth PDF by pageText, and looked for both by the index and by grep over the
// extracted text.
const QString SearchedWord = QStringLiteral("中文");

[[noreturn]] void failed(const QString &what) { throw std::runtime_error(what.toStdString()); }

// Writes one timing in seconds as a line "sample <series> <value>" on stdout, flushed at once so
// each sample is out even if a later step throws; progress goes to stderr instead.
void sample(const char *series, double value)
{
    std::printf("sample %s %.9f\n", series, value);
    std::fflush(stdout);
}

QString folderOf(const DataFiles &files) { return files.folder + QStringLiteral("/fulltext-v1"); }
QString pdfPath(const DataFiles &files, int i)
{
    // Zero-padded to four digits, so PDF 7 is pdf/0007.pdf, while textFiles gives txt/7.txt; the
    // two are paired only by the index i.
    return folderOf(files) + QStringLiteral("/pdf/%1.pdf").arg(i, 4, 10, QLatin1Char('0'));
}
QString longPdf(const DataFiles &files) { return folderOf(files) + QStringLiteral("/long.pdf"); }
QString baseCatalogue(const DataFiles &files) { return folderOf(files) + QStringLiteral("/attached.db"); }

// A page of Chinese prose with some Latin words, from common characters; the searched word is in
// about one file in eight.
QString pageText(QRandomGenerator &random, bool withWord)
{
    static const QString common = QStringLiteral("的一是在不了有和人这上大为来个国我以要他时用们生到作地于出"
                                                 "就分对成会可主发年动同工也能下过子说产种面而方后多"
                                                 "定行学法所民得经十三之进着等部度家电力里如水化高自二理起小"
                                                 "物现实加量都两体制机当使点从业本去把性好应开它合还因"
                                                 "由其些然前外天政四日那社义事平形相全表间样与关各重新线内数"
                                                 "正心反你明看原又么利比或但质气第向道命此变条只没结解");
    static const QStringList latin{"library", "catalogue", "Zendok", "chapter", "index", "reader"};
    QString text;
    for (int line = 0; line < 30; ++line) {
        for (int c = 0; c < 30; ++c)
            text += common.at(random.bounded(int(common.size())));
        text += u' ' + latin.at(random.bounded(int(latin.size()))) + u'\n';
    }
    if (withWord)
        text.insert(random.bounded(int(text.size())), SearchedWord);
    return text;
}

// Draws one generated page per PDF page, wrapped to the full page area; the word goes only on page
// pages / 2 (page 10 of 20), so a file carrying it carries it once. painter.end() reports whether
// the file was finished.
void writePdf(const QString &path, int pages, QRandomGenerator &random, bool withWord)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::TextWordWrap,
                         pageText(random, withWord && page == pages / 2));
    }
    if (!painter.end())
        failed(QStringLiteral("cannot write %1").arg(path));
}

// The PDFs, the long PDF and a catalogue holding the PDFs as attachments, not yet indexed.
void ensureFiles(const DataFiles &files)
{
    // Only the catalogue is checked: it is renamed into place last, after every PDF and the long
    // PDF are written, so its presence means the earlier steps completed.
    if (QFile::exists(baseCatalogue(files)))
        return;
    QDir().mkpath(folderOf(files) + QStringLiteral("/pdf"));
    QRandomGenerator random(20261214);
    std::fprintf(stderr, "making %d PDFs of %d pages and one of %d\n", PdfCount, PdfPages, LongPdfPages);
    for (int i = 0; i < PdfCount; ++i)
        writePdf(pdfPath(files, i), PdfPages, random, i % 8 == 0);
    writePdf(longPdf(files), LongPdfPages, random, false);

    // Built under a .part name and renamed only when complete, so an interrupted build leaves
    // nothing the existence check above would accept.
    const QString part = baseCatalogue(files) + QStringLiteral(".part");
    QFile::remove(part);
    {
        FDConnection connection;
        openDatabase(connection, part);
        connection.StartTransaction();
        for (const QString &statement : DataFile::createStatements())
            connection.ExecSQL(statement);
        for (int i = 0; i < PdfCount; ++i) {
            QFile file(pdfPath(files, i));
            if (!file.open(QIODevice::ReadOnly))
                failed(QStringLiteral("cannot read %1").arg(file.fileName()));
            // Each PDF becomes one attachment of book i + 1 with an empty pic blob; extracting its
            // text is left to FullTextIndex, which is what fulltext-index times.
            connection.ExecSQL(QStringLiteral("insert into htfujian(htxxID, filename, leixing, pic, fujian) "
                                              "values(?, ?, 'pdf', x'', ?)"),
                               {i + 1, QFileInfo(file).fileName(), file.readAll()});
        }
        connection.Commit();
    }
    if (!QFile::rename(part, baseCatalogue(files)))
        failed(QStringLiteral("cannot keep %1").arg(baseCatalogue(files)));
}

// Each run works on a fresh work.db, replacing the previous one, so the base catalogue stays
// unindexed and every run starts with all 1,000 files pending.
QString copyOfCatalogue(const DataFiles &files)
{
    const QString copy = folderOf(files) + QStringLiteral("/work.db");
    QFile::remove(copy);
    if (!QFile::copy(baseCatalogue(files), copy))
        failed(QStringLiteral("cannot copy the catalogue"));
    return copy;
}

QStringList textFiles(const DataFiles &files)
{
    QStringList paths;
    for (int i = 0; i < PdfCount; ++i)
        paths << folderOf(files) + QStringLiteral("/txt/%1.txt").arg(i);
    return paths;
}

// Runs pdftotext once per PDF, one after another, timing only that loop; the folder is made before
// the clock starts. measureSearch greps these outputs.
double pdftotextAll(const DataFiles &files)
{
    QDir().mkpath(folderOf(files) + QStringLiteral("/txt"));
    const QStringList outputs = textFiles(files);
    const double start = now();
    for (int i = 0; i < PdfCount; ++i)
        if (!runProcess({QStringLiteral("pdftotext"), pdfPath(files, i), outputs.at(i)}).ok())
            failed(QStringLiteral("pdftotext failed"));
    return now() - start;
}

void measureIndex(const DataFiles &files, int runs)
{
    for (int i = -1; i < runs; ++i) { // run -1 warms the caches up
        const QString database = copyOfCatalogue(files);
        FDConnection connection;
        openDatabase(connection, database);
        ebooks::FullTextIndex index(connection);
        index.ensureTables();
        // The timed span covers only indexPending; copying, opening and ensureTables all happen
        // before the clock starts.
        const double start = now();
        // indexPending returns how many files it indexed; anything but exactly PdfCount aborts the
        // measure.
        if (index.indexPending() != PdfCount)
            failed(QStringLiteral("not every PDF was indexed"));
        const double ours = now() - start;
        // When oursOnly is set the anchor is skipped and 0 is sampled for it; otherwise pdftotext
        // is timed every run, warm-up included.
        const double theirs = oursOnly ? 0 : pdftotextAll(files);
        if (i >= 0) {
            sample("ours", ours);
            sample("anchor", theirs);
        }
    }
}

void measureSearch(const DataFiles &files, int runs)
{
    // Setup is done once and untimed: one fresh copy is indexed and the text files for grep are
    // extracted before any run.
    const QString database = copyOfCatalogue(files);
    FDConnection connection;
    openDatabase(connection, database);
    ebooks::FullTextIndex index(connection);
    index.indexPending();
    pdftotextAll(files);
    const int expected = (PdfCount + 7) / 8;
    for (int i = -1; i < runs; ++i) {
        const double start = now();
        const qsizetype hits = index.search(SearchedWord).size();
        const double ours = now() - start;
        // At least 125 hits are required; fewer means the index lost files that carry the word.
        if (hits < expected)
            failed(QStringLiteral("found %1 files, not %2").arg(hits).arg(expected));
        double theirs = 0;
        if (!oursOnly) {
            const RunResult grep = runProcess(
                QStringList{QStringLiteral("grep"), QStringLiteral("-c"), SearchedWord} + textFiles(files));
            // Only a failure to start aborts; grep's exit status is not checked, and its time from
            // runProcess is the anchor.
            if (!grep.started)
                failed(QStringLiteral("grep did not start"));
            theirs = grep.seconds;
        }
        if (i >= 0) {
            sample("ours", ours);
            sample("anchor", theirs);
        }
    }
}

void measureCover(const DataFiles &files, int runs)
{
    const QString prefix = folderOf(files) + QStringLiteral("/cover");
    // The program starts the child that reads covers when the attachment strip shows, before any
    // file is attached; the warm-up run below waits for it.
    ebooks::startInspecting();
    for (int i = -1; i < runs; ++i) {
        // A file of its own each run: the program remembers the last files it looked into.
        const QString book = prefix + QStringLiteral("-%1.pdf").arg(i + 1);
        QFile::remove(book);
        if (!QFile::copy(longPdf(files), book))
            failed(QStringLiteral("cannot copy the long PDF"));
        const double start = now();
        // The timed span covers inspect plus coverPreview; when inspect fails, preview stays empty
        // and the Result's error is reported.
        const Result<ebooks::Inspection> inspection = ebooks::inspect(book);
        const QByteArray preview = inspection ? ebooks::coverPreview(inspection->cover) : QByteArray();
        const double ours = now() - start;
        if (preview.isEmpty())
            failed(QStringLiteral("no cover: ") + inspection.error());
        double theirs = 0;
        if (!oursOnly) {
            const RunResult run =
                runProcess({QStringLiteral("pdftoppm"), QStringLiteral("-f"), QStringLiteral("1"),
                            QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-scale-to"),
                            QStringLiteral("100"), QStringLiteral("-png"), book, prefix});
            if (!run.ok())
                failed(QStringLiteral("pdftoppm failed"));
            theirs = run.seconds;
        }
        QFile::remove(book);
        if (i >= 0) {
            sample("ours", ours);
            sample("anchor", theirs);
        }
    }
}

} // namespace

QList<Measure> fullTextMeasures()
{
    return {
        {QStringLiteral("fulltext-index"),
         QStringLiteral("index 1,000 generated PDFs of 20 pages (text extraction + insert)"),
         QStringLiteral("`pdftotext` on the same files, one run each"), QStringLiteral("anchor"), 1.5},
        {QStringLiteral("fulltext-search"),
         QStringLiteral("full-text search of the 1,000 PDFs for a two-character Chinese word"),
         QStringLiteral("`grep -c` over the extracted text files"), QStringLiteral("anchor"), 0.2},
        {QStringLiteral("cover"),
         QStringLiteral("cover of a 500-page PDF at attach (child process, icon stored)"),
         QStringLiteral("`pdftoppm -f 1 -l 1 -scale-to 100`"), QStringLiteral("anchor"), 1.5},
    };
}

bool runFullTextMeasure(const QString &id, const DataFiles &files, int runs)
{
    // Maps the id to its measure; an unknown id returns false before ensureFiles, so another
    // file's ids never trigger building the PDFs.
    void (*measure)(const DataFiles &, int) = id == QLatin1String("fulltext-index")    ? measureIndex
                                              : id == QLatin1String("fulltext-search") ? measureSearch
                                              : id == QLatin1String("cover")           ? measureCover
                                                                                       : nullptr;
    if (!measure)
        return false;
    ensureFiles(files);
    measure(files, runs);
    return true;
}

} // namespace bench
