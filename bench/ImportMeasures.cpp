// The imports as the window runs them: a 200 MB comma-separated file of authors (导入) and a
// workbook of 1,000,000 rows (导入数据). Their peak memory is taken above the memory of the idle
// window just before the import, against the 64 MB that peak may add; the window's longest stall
// (the import runs on a worker thread behind the progress window) against 100 ms.
#include "Measures.h"
#include "Process.h"
#include "Stall.h"

#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "app/Startup.h"
#include "exchange/TextDecoder.h"
#include "exchange/Workbook.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/Shell.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <stdexcept>

namespace bench {
namespace {

// Size the generated CSV must reach before makeCsv stops appending rows; an existing file of at
// least this size is reused as it is.
constexpr qint64 csvBytes = 200'000'000;
// Data rows in the workbook besides its heading row; the workbook import must add exactly this
// many rows to wldw.
constexpr int workbookRows = 1'000'000;
// The peak allowance in kilobytes, the unit of peakMemoryKb: 64 × 1024 = 65,536 KB, the 64 MB
// named in the measures' anchor text.
constexpr double allowedKb = 64 * 1024;

// Every failure ends the measure by exception; runChild in Measures.cpp catches it, prints it to
// stderr and returns 1.
[[noreturn]] void failed(const QString &what) { throw std::runtime_error(what.toStdString()); }

// Prints one sample line, "sample <series> <value>" with nine decimals, on stdout and flushes at
// once so it is out before any later failure.
void sample(const char *series, double value)
{
    std::printf("sample %s %.9f\n", series, value);
    std::fflush(stdout);
}

// Both inputs live in the data folder under fixed names, so a file made by one run is found by the
// next.
QString csvFile(const DataFiles &files) { return files.folder + QStringLiteral("/authors-200mb-v1.csv"); }
QString workbookFile(const DataFiles &files) { return files.folder + QStringLiteral("/authors-1m-v1.xlsx"); }

// Shared by both generators: row i of either file carries author(i), e.g. author(1) is 作者出版社1.
QString author(int i) { return QStringLiteral("作者出版社%1").arg(i); }

// The authors as the program exports them (GB18030, every value followed by a comma), to 200 MB.
void makeCsv(const QString &path)
{
    // A file already at least 200,000,000 bytes is kept; a shorter one is rebuilt from the start.
    if (QFileInfo(path).size() >= csvBytes)
        return;
    std::fprintf(stderr, "making %s\n", qPrintable(path));
    // QSaveFile writes to a temporary file and only commit() puts it under the final name, so an
    // interrupted run leaves no short file to be reused as complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failed(QStringLiteral("cannot write ") + path);
    qint64 written = 0;
    QString text = QStringLiteral("mingchen,fuzheren,dianhua,dizhi,youbian,beizhu,\r\n");
    for (int i = 1; written < csvBytes; ++i) {
        // Row for i = 1: 作者出版社1,负责人1,010-60000001,北京市朝阳区第1号,100001,"备注, 第作者出版社1条", where both %1
        // take the author, and the remark is quoted because it holds a comma.
        text += QStringLiteral("%1,负责人%2,010-%3,北京市朝阳区第%4号,%5,\"备注, 第%1条\",\r\n")
                    .arg(author(i))
                    .arg(i % 997)
                    .arg(60000000 + i)
                    .arg(i % 5000)
                    .arg(100000 + i % 900);
        // Text is buffered until it passes 1,048,576 UTF-16 units, then encoded and written, so
        // memory stays near one chunk.
        if (text.size() > (1 << 20)) {
            const QByteArray bytes = exchange::encodeGb18030(text);
            if (file.write(bytes) != bytes.size())
                failed(QStringLiteral("cannot write ") + path);
            // written counts encoded GB18030 bytes, so the 200 MB is the size on disk; it grows
            // only per chunk, so the file ends up to one chunk past csvBytes.
            written += bytes.size();
            text.clear();
        }
    }
    const QByteArray rest = exchange::encodeGb18030(text);
    // A failed last write or commit fails the measure; without a commit QSaveFile discards its
    // temporary file.
    if (file.write(rest) != rest.size() || !file.commit())
        failed(QStringLiteral("cannot write ") + path);
}

// A workbook as spreadsheet programs write one: texts in the shared strings, numbers in the cells,
// written straight into the package with fast compression.
void makeWorkbook(const QString &path)
{
    // An existing file is reused untouched; it can only be complete, since it appears solely
    // through the rename at the end.
    if (QFileInfo::exists(path))
        return;
    std::fprintf(stderr, "making %s\n", qPrintable(path));
    // Built under a .part name, with any leftover from an interrupted run removed first, so the
    // exists check above never sees a half-written package.
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    QuaZip zip(partial);
    if (!zip.open(QuaZip::mdCreate))
        failed(QStringLiteral("cannot write ") + partial);
    // Writes one package entry: opened with deflate at level 1, filled by write, then closed; a
    // QuaZip error after the close fails the measure.
    const auto part = [&](const QString &name, const std::function<void(QuaZipFile &)> &write) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, 1))
            failed(QStringLiteral("cannot write ") + name);
        write(file);
        file.close();
        if (file.getZipError() != 0)
            failed(QStringLiteral("cannot write ") + name);
    };
    // Namespaces of the Open XML package; relation ends in a slash so that relationship types can
    // be appended to it.
    const QByteArray relation = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray package = "http://schemas.openxmlformats.org/package/2006/relationships";
    part(QStringLiteral("_rels/.rels"), [&](QuaZipFile &f) {
        f.write("<Relationships xmlns=\"" + package + "\"><Relationship Id=\"rId1\" Type=\"" + relation +
                "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    });
    part(QStringLiteral("xl/workbook.xml"), [&](QuaZipFile &f) {
        // chopped(1) drops that trailing slash, since the r namespace itself has none.
        f.write("<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relation.chopped(1) +
                "\"><sheets><sheet name=\"作者\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    });
    part(QStringLiteral("xl/_rels/workbook.xml.rels"), [&](QuaZipFile &f) {
        f.write("<Relationships xmlns=\"" + package + "\"><Relationship Id=\"rId1\" Type=\"" + relation +
                "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + relation +
                "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    });
    // Shared strings: each row's name and address, then 997 people and 10 remarks used all over.
    const int people = 997;
    const int remarks = 10;
    // Row strings come first (2,000,000 of them), then the 997 people: i = 1 gives 2,000,001, and
    // i = 998 wraps back to the same index.
    const auto personIndex = [&](int i) { return 2 * workbookRows + i % people; };
    // Remarks follow the people: i = 1 gives 2,000,000 + 997 + 1 = 2,000,998, cycling every 10
    // rows.
    const auto remarkIndex = [&](int i) { return 2 * workbookRows + people + i % remarks; };
    part(QStringLiteral("xl/sharedStrings.xml"), [&](QuaZipFile &f) {
        QByteArray out = "<sst xmlns=\"" + main + "\">";
        const auto item = [&](const QString &text) {
            out += "<si><t>" + text.toUtf8() + "</t></si>";
            if (out.size() > (1 << 20)) {
                f.write(out);
                out.clear();
            }
        };
        // Written in index order: row i's author at 2(i − 1) and its address at 2(i − 1) + 1,
        // matching the B and E cells below; 2,001,007 strings in all.
        for (int i = 1; i <= workbookRows; ++i) {
            item(author(i));
            item(QStringLiteral("北京市朝阳区第%1号").arg(i));
        }
        for (int i = 0; i < people; ++i)
            item(QStringLiteral("负责人%1").arg(i));
        for (int i = 0; i < remarks; ++i)
            item(QStringLiteral("备注%1").arg(i));
        // Flushed in 1 MiB pieces, like the sheet, so neither part is ever held whole in memory.
        f.write(out + "</sst>");
    });
    part(QStringLiteral("xl/worksheets/sheet1.xml"), [&](QuaZipFile &f) {
        QByteArray out = "<worksheet xmlns=\"" + main + "\"><sheetData>";
        // Appends one cell with its reference (column letter and row number), any extra attributes
        // such as t="s" for shared strings, and its value; qint64 holds column D's numbers, which
        // are above the int range.
        const auto cell = [&](char column, int row, const QByteArray &attributes, qint64 value) {
            out += "<c r=\"";
            out += column;
            out +=
                QByteArray::number(row) + "\"" + attributes + "><v>" + QByteArray::number(value) + "</v></c>";
        };
        // i = 0 is sheet row 1, the heading; data rows i = 1…1,000,000 land on sheet rows
        // 2…1,000,001.
        for (int i = 0; i <= workbookRows; ++i) {
            const int row = i + 1;
            out += "<row r=\"" + QByteArray::number(row) + "\">";
            if (i == 0) { // the heading, never imported
                out += "<c r=\"A1\" t=\"inlineStr\"><is><t>序号</t></is></c>";
            } else {
                // For i = 1 (sheet row 2): A 1, B string 0, C string 2,000,001, D 13800000001, E
                // string 1, F 100001, G string 2,000,998.
                cell('A', row, {}, i);
                cell('B', row, " t=\"s\"", 2 * (i - 1));
                cell('C', row, " t=\"s\"", personIndex(i));
                cell('D', row, {}, 13800000000LL + i);
                cell('E', row, " t=\"s\"", 2 * (i - 1) + 1);
                cell('F', row, {}, 100000 + i % 900);
                cell('G', row, " t=\"s\"", remarkIndex(i));
            }
            out += "</row>";
            // Flushing past 1 MiB streams the million-row sheet instead of holding it whole.
            if (out.size() > (1 << 20)) {
                f.write(out);
                out.clear();
            }
        }
        f.write(out + "</sheetData></worksheet>");
    });
    zip.close();
    // The rename comes only after a clean close, so the final name only ever holds a complete
    // workbook.
    if (zip.getZipError() != 0 || !QFile::rename(partial, path))
        failed(QStringLiteral("cannot write ") + path);
}

// Which of the two results a run reports: the peak memory above idle, or the longest event-loop
// stall.
enum class Taken { Peak, Stall };

// The program on a copy of the catalogue, logged in; each import through its command and dialogs.
void measureImport(const DataFiles &files, int runs, bool workbook, Taken taken)
{
    // The input is made, or reused, before any timing starts.
    const QString input = workbook ? workbookFile(files) : csvFile(files);
    if (workbook)
        makeWorkbook(input);
    else
        makeCsv(input);
    QTemporaryDir folder(files.folder + QStringLiteral("/work-XXXXXX"));
    const QString previous = QDir::currentPath();
    // The recorders live through every run, so dialogs and shell calls are recorded instead of
    // being shown to a person.
    Dialogs::Recorder dialogs;
    Shell::Recorder shell;
    // Run -1 is a warm-up: it runs and checks exactly like the others, but its samples are not
    // printed.
    for (int i = -1; i < runs; ++i) {
        // Each run restores an untouched catalogue copy, removing the last run's file first since
        // QFile::copy does not overwrite, so every import starts from the same row count.
        QFile::remove(folder.filePath(QStringLiteral("Zendok.db")));
        if (!QFile::copy(files.catalogue(), folder.filePath(QStringLiteral("Zendok.db"))))
            failed(QStringLiteral("cannot copy the catalogue"));
        QDir::setCurrent(folder.path());
        startProgram();
        program().login()->show();
        // Waits up to 60 s for the program's connection to open, running events in 5 ms slices
        // meanwhile.
        const double limit = now() + 60;
        while (!program().session().connection().Connected()) {
            if (now() > limit)
                failed(QStringLiteral("the database did not open"));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        program().login()->Edit1->setText(QStringLiteral("Admin"));
        program().login()->Edit2->setText(Settings::adminPassword());
        // Panel1Click logs in synchronously; a main window that is not visible right after means a
        // failed login, whose message the recorder holds.
        program().login()->Panel1Click();
        if (!program().main()->isVisible())
            failed(QStringLiteral("login failed: ") + dialogs.lastText());
        // Fifty event passes let the main window settle before the idle baseline is read.
        for (int settle = 0; settle < 50; ++settle)
            QCoreApplication::processEvents();
        const int before = program()
                               .session()
                               .connection()
                               .ExecSQLScalar(QStringLiteral("select count(*) from wldw"))
                               .toInt();
        // Earlier messages are cleared, so said below can only be a message shown during the
        // import.
        dialogs.shown.clear();
        // The input path is queued among the recorder's answers before the command runs.
        dialogs.answers << input;
        mainPart<QRadioButton>(QStringLiteral("RadioButton1"))->setChecked(true); // comma-separated text
        // The idle value is read immediately before the command, so memory used by the setup does
        // not count.
        const qint64 idle = restartPeakMemory();
        StallMeter stall;
        stall.start();
        // daoexcl for the workbook, daoru for the text file; the row count checked after the
        // trigger shows whether the import had finished by the time the readings were taken.
        mainAction(workbook ? "daoexcl" : "daoru")->trigger();
        const double longest = stall.stop();
        // peak − idle is the sample, e.g. a peak of 300,000 KB over 250,000 KB idle gives 50,000
        // KB, under the 65,536 allowed.
        const qint64 peak = peakMemoryKb();
        const int after = program()
                              .session()
                              .connection()
                              .ExecSQLScalar(QStringLiteral("select count(*) from wldw"))
                              .toInt();
        // Read before endProgram ends the program whose message it is.
        const QString said = dialogs.lastText();
        endProgram();
        QDir::setCurrent(previous);
        // The file holds a million rows or (the text file) more.
        if (!said.startsWith(workbook ? QStringLiteral("数据导入成功!\n")
                                      : QStringLiteral("导入CSV成功\n")) ||
            (workbook ? after - before != workbookRows : after - before < workbookRows))
            failed(QStringLiteral("the import failed (%1 rows): %2").arg(after - before).arg(said));
        // Only measured runs sample: the peak measure prints ours in KB with the allowance, the
        // stall measure ours in seconds with the 0.1 s anchor.
        if (i >= 0 && taken == Taken::Peak) {
            sample("ours", double(peak - idle));
            sample("allowed", allowedKb);
        } else if (i >= 0) {
            sample("ours", longest);
            sample("anchor", 0.1);
        }
    }
}

} // namespace

// Four rows: the CSV and workbook peaks compared with the allowed series, and their stalls
// compared with the anchor series; the ids are those runImportMeasure accepts.
QList<Measure> importMeasures()
{
    return {
        {QStringLiteral("importcsvpeak"),
         QStringLiteral("peak memory importing a 200 MB CSV of authors (导入), above the idle window"),
         QStringLiteral("64 MB above the idle window"), QStringLiteral("allowed"), 1.0, true},
        {QStringLiteral("importxlsxpeak"),
         QStringLiteral("peak memory importing a 1,000,000-row .xlsx (导入数据), above the idle window"),
         QStringLiteral("64 MB above the idle window"), QStringLiteral("allowed"), 1.0, true},
        {QStringLiteral("importcsvstall"),
         QStringLiteral("longest stall of the window's event loop importing the 200 MB CSV (10 ms timer)"),
         QStringLiteral("100 ms"), QStringLiteral("anchor"), 1.0},
        {QStringLiteral("importxlsxstall"),
         QStringLiteral(
             "longest stall of the window's event loop importing the 1,000,000-row .xlsx (10 ms timer)"),
         QStringLiteral("100 ms"), QStringLiteral("anchor"), 1.0},
    };
}

// Runs the measure named by id and returns true, or returns false for another file's id so that
// runChild in Measures.cpp can try the next group.
bool runImportMeasure(const QString &id, const DataFiles &files, int runs)
{
    if (id == QLatin1StringView("importcsvpeak"))
        measureImport(files, runs, false, Taken::Peak);
    else if (id == QLatin1StringView("importxlsxpeak"))
        measureImport(files, runs, true, Taken::Peak);
    else if (id == QLatin1StringView("importcsvstall"))
        measureImport(files, runs, false, Taken::Stall);
    else if (id == QLatin1StringView("importxlsxstall"))
        measureImport(files, runs, true, Taken::Stall);
    else
        return false;
    return true;
}

} // namespace bench
