// The rows of a large attachment: the 400 MB file added to a book as 添加附件 stores it (on its
// worker thread with the progress window, the window's events going on) against the sqlcipher
// tool inserting readfile() of it, on an idle machine and with every processor kept busy by other
// programs; the memory that takes, on the benchmark's catalogue and on one that already holds
// gigabytes of stored files; opening it into the scratch folder against writefile(); the window's
// longest stall during both.
#include "FileMeasures.h"
#include "Process.h"
#include "Stall.h"

#include "attachments/AttachmentStore.h"
#include "platform/FDConnection.h"
#include "platform/FileContent.h"
#include "platform/JobProgress.h"
#include "widgets/JobProgressWindow.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

constexpr qint64 FileBytes = 400'000'000;

[[noreturn]] void failed(const QString &what) { throw std::runtime_error(what.toStdString()); }

void sample(const char *series, double value)
{
    std::printf("sample %s %.9f\n", series, value);
    std::fflush(stdout);
}

// Random bytes without a NUL (the tool's readfile() stops at the first one), made once.
QString ensureBigFile(const DataFiles &files)
{
    const QString path = files.folder + QStringLiteral("/file-400mb.bin");
    if (QFileInfo(path).size() == FileBytes)
        return path;
    std::fprintf(stderr, "making the 400 MB file\n");
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly))
        failed(QStringLiteral("cannot write ") + file.fileName());
    QRandomGenerator random(400);
    QByteArray block(8 * 1024 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < FileBytes; done += block.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        for (char &c : block)
            if (c == 0)
                c = 1;
        const qint64 n = std::min<qint64>(block.size(), FileBytes - done);
        if (file.write(block.constData(), n) != n)
            failed(QStringLiteral("cannot write ") + file.fileName());
    }
    file.close();
    QFile::remove(path);
    if (!QFile::rename(file.fileName(), path))
        failed(QStringLiteral("cannot name ") + path);
    return path;
}

// The catalogue of a user who has stored files for years: the benchmark's catalogue grown with
// files of 50 MB up to ZENDOK_BENCH_STORED_MB (3500 by default), stored as the program stores them
// now (in pieces) or, with ZENDOK_BENCH_STORED_WHOLE=1, whole in fujian as older versions did.
// Made once and kept in the data folder, made again when the catalogue under it was.
struct StoredCatalogue {
    qint64 bytes;
    bool whole;
};

StoredCatalogue storedCatalogue()
{
    const qint64 megabytes = qEnvironmentVariableIntValue("ZENDOK_BENCH_STORED_MB");
    return {(megabytes > 0 ? megabytes : 3500) * 1'000'000,
            qEnvironmentVariableIntValue("ZENDOK_BENCH_STORED_WHOLE") != 0};
}

QString storedPath(const DataFiles &files, const StoredCatalogue &stored)
{
    return files.folder + QStringLiteral("/stored-%1mb-%2.db")
                              .arg(stored.bytes / 1'000'000)
                              .arg(stored.whole ? QStringLiteral("whole") : QStringLiteral("pieces"));
}

constexpr qint64 StoredFileBytes = 50'000'000;

// One stored file of random bytes (as scans compress) on the program's path for its layout: the
// pieces through FileContent's writer and the row that shows them, or the whole value.
void storeOne(FDConnection &connection, int i, QByteArray &content, quint64 &state, bool whole)
{
    auto *words = reinterpret_cast<quint64 *>(content.data());
    for (qsizetype w = 0; w < content.size() / 8; ++w) {
        quint64 z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        words[w] = z ^ (z >> 27);
    }
    const qint64 book = 1 + (i * 7919) % BookCount;
    const QString name = QStringLiteral("扫描%1.pdf").arg(i + 1);
    const QByteArray icon = AttachmentStore::iconPreview(QImage());
    const QString insert = QStringLiteral(
        "insert into htfujian(htxxID, filename, leixing, pic, fujian) values(?, ?, 'pdf', ?, ?)");
    if (whole) {
        connection.ExecSQL(insert, {book, name, icon, content});
        return;
    }
    QBuffer source(&content);
    source.open(QIODevice::ReadOnly);
    FileContent::Writer writer(connection);
    if (const Result<void> written = writer.write(source, content.size()); !written)
        failed(QStringLiteral("cannot store a file: ") + written.error());
    auto guard = connection.lock();
    connection.StartTransaction();
    connection.ExecSQL(insert, {book, name, icon, writer.value()});
    writer.attach(connection.lastInsertRowId());
    connection.Commit();
}

QString ensureStoredCatalogue(const DataFiles &files, const StoredCatalogue &stored)
{
    const QString path = storedPath(files, stored);
    const QFileInfo made(path);
    if (made.exists() && made.lastModified() >= QFileInfo(files.catalogue()).lastModified())
        return path;
    // The catalogue, a copy of it per run and the 400 MB file added to that copy.
    if (QStorageInfo(files.folder).bytesAvailable() < 2 * stored.bytes + 2'000'000'000)
        failed(QStringLiteral("not enough free disk for the %1 MB catalogue and a copy of it")
                   .arg(stored.bytes / 1'000'000));
    std::fprintf(stderr, "making the %lld MB catalogue of stored files (%s)\n",
                 static_cast<long long>(stored.bytes / 1'000'000), stored.whole ? "whole" : "in pieces");
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(files.catalogue(), part))
        failed(QStringLiteral("cannot write ") + part);
    {
        FDConnection connection;
        openDatabase(connection, part);
        if (!stored.whole)
            FileContent::ensureTables(connection);
        QByteArray content(StoredFileBytes, Qt::Uninitialized);
        quint64 state = 77;
        for (int i = 0; QFileInfo(part).size() < stored.bytes; ++i)
            storeOne(connection, i, content, state, stored.whole);
    }
    if (!QFile::rename(part, path))
        failed(QStringLiteral("cannot write ") + path);
    return path;
}

// What the strip hands the transfer: the bytes done go to the progress window.
BlobStream::Progress report(JobProgress &progress)
{
    return [&progress](qint64 done) {
        progress.setDone(done);
        return !progress.cancelled();
    };
}

// A fresh copy of the catalogue with the program's connection and a shown window.
class Session {
public:
    explicit Session(const DataFiles &files) : Session(files, files.catalogue()) {}
    Session(const DataFiles &files, const QString &catalogue)
        : m_work(files.folder + QStringLiteral("/work-XXXXXX"))
    {
        QFile::remove(database());
        if (!QFile::copy(catalogue, database()))
            failed(QStringLiteral("cannot copy the catalogue"));
        openDatabase(connection, database());
        window.show();
    }
    QString database() const { return m_work.filePath(QStringLiteral("files.db")); }
    QString file(const QString &name) const { return m_work.filePath(name); }

    // 添加附件's path for one file: made ready here, stored on the progress window's worker thread.
    qint64 add(const QString &path)
    {
        const Result<AttachmentStore::PendingFile> pending =
            AttachmentStore::prepareFile(path, QStringLiteral("1000"), QStringLiteral("800"), 1);
        if (!pending)
            failed(pending.error());
        std::optional<Result<AttachmentStore::StoredFile>> stored;
        JobProgress progress;
        progress.setTotal(QFileInfo(path).size());
        maintenance::runWithProgress(
            &window, QStringLiteral("Zendok"), AttachmentStore::fileNameOf(path), progress, true,
            [&] { stored = AttachmentStore::storeFile(connection, *pending, report(progress)); });
        if (!stored->ok())
            failed(QStringLiteral("adding failed: ") + stored->error());
        return stored->value().id;
    }

    // Opening it: the content written into a file of the scratch folder.
    void open(qint64 id, const QString &target)
    {
        QFile::remove(target);
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            failed(QStringLiteral("cannot write ") + target);
        std::optional<Result<qint64>> written;
        JobProgress progress;
        progress.setTotal(FileBytes);
        maintenance::runWithProgress(&window, QStringLiteral("Zendok"), target, progress, true, [&] {
            written = AttachmentStore::exportAttachment(connection, id, out, report(progress));
        });
        if (!written->ok() || written->value() != FileBytes)
            failed(QStringLiteral("opening failed: ") + written->error());
    }

    FDConnection connection;
    QWidget window;

private:
    QTemporaryDir m_work;
};

QByteArray cliInsert(const QString &path)
{
    return "INSERT INTO htfujian(htxxID, filename, leixing, pic, fujian) VALUES (1, 'file-400mb.bin', 'bin', "
           "x'00', readfile('" +
           path.toUtf8() + "'));\n";
}

// A user's computer is seldom idle: programs that keep every processor busy for as long as this
// lives, one per processor and at least two.
class BusyProcessors {
public:
    BusyProcessors()
    {
        const int count = std::max(2, int(std::thread::hardware_concurrency()));
        for (int i = 0; i < count; ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (!spinner->waitForStarted())
                failed(QStringLiteral("cannot start a busy process"));
            m_spinners.push_back(std::move(spinner));
        }
    }
    ~BusyProcessors()
    {
        for (const auto &spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished();
        }
    }
    BusyProcessors(const BusyProcessors &) = delete;
    BusyProcessors &operator=(const BusyProcessors &) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

void measureAdd(const DataFiles &files, int runs, bool busy)
{
    const QString big = ensureBigFile(files);
    // Each side starts its own spinners, so neither finds the processors fresher than the other.
    const auto load = [busy] { return busy ? std::make_unique<BusyProcessors>() : nullptr; };
    for (int i = -1; i < runs; ++i) {
        double ours = 0;
        {
            Session session(files);
            const auto spinning = load();
            const double start = now();
            session.add(big);
            ours = now() - start;
        }
        if (oursOnly) {
            sample("ours", ours);
            continue;
        }
        Session theirs(files);
        theirs.connection.Close();
        const SqlCipherCli cli(theirs.database());
        double cliSeconds = 0;
        {
            const auto spinning = load();
            cliSeconds = cli.statementSeconds(cliInsert(big));
        }
        const QString length = cli.output("SELECT max(length(fujian)) FROM htfujian;\n");
        if (length.toLongLong() != FileBytes)
            failed(QStringLiteral("sqlcipher stored %1 bytes").arg(length));
        if (i >= 0) {
            sample("ours", ours);
            sample("anchor", cliSeconds);
        }
    }
}

// Peak memory above the idle window's: the peak is reset once the window is up, so what the add
// takes is what it adds to the window's own.
void measurePeak(const DataFiles &files, const QString &catalogue, int runs)
{
    const QString big = ensureBigFile(files);
    for (int i = 0; i < runs; ++i) {
        Session session(files, catalogue);
        QCoreApplication::processEvents();
        const qint64 idle = restartPeakMemory();
        session.add(big);
        sample("ours", double(peakMemoryKb()));
        sample("anchor", double(idle + 64 * 1024));
    }
}

void measureOpen(const DataFiles &files, int runs)
{
    const QString big = ensureBigFile(files);
    Session session(files);
    const qint64 id = session.add(big);
    const QString ours = session.file(QStringLiteral("ours.bin"));
    const QString theirs = session.file(QStringLiteral("theirs.bin"));
    const SqlCipherCli cli(session.database());
    // The tool reads a value whole: its own insert of the file, which it writes out again.
    cli.statementSeconds(cliInsert(big));
    const QByteArray anchorRow = cli.output("SELECT max(Id) FROM htfujian;\n").toUtf8();
    for (int i = -1; i < runs; ++i) {
        const double start = now();
        session.open(id, ours);
        const double seconds = now() - start;
        if (oursOnly) {
            sample("ours", seconds);
            continue;
        }
        QFile::remove(theirs);
        const double cliSeconds =
            cli.statementSeconds("SELECT writefile('" + theirs.toUtf8() +
                                 "', fujian) FROM htfujian WHERE Id = " + anchorRow + ";\n");
        if (QFileInfo(theirs).size() != FileBytes)
            failed(QStringLiteral("sqlcipher wrote %1 bytes").arg(QFileInfo(theirs).size()));
        if (i >= 0) {
            sample("ours", seconds);
            sample("anchor", cliSeconds);
        }
    }
}

void measureStall(const DataFiles &files, int runs)
{
    const QString big = ensureBigFile(files);
    for (int i = 0; i < runs; ++i) {
        Session session(files);
        StallMeter meter;
        meter.start();
        session.open(session.add(big), session.file(QStringLiteral("ours.bin")));
        sample("ours", meter.stop());
        sample("anchor", 0.1);
    }
}

} // namespace

QList<Measure> fileMeasures()
{
    return {
        {QStringLiteral("fileadd"),
         QStringLiteral("add a 400 MB file to a book (until stored and committed)"),
         QStringLiteral("`sqlcipher`: insert of `readfile()` of it"), QStringLiteral("anchor"), 1.0},
        {QStringLiteral("fileaddbusy"),
         QStringLiteral("add the 400 MB file while two processes keep both processors busy"),
         QStringLiteral("`sqlcipher`: the same insert under the same load"), QStringLiteral("anchor"), 1.5},
        {QStringLiteral("filepeak"), QStringLiteral("peak memory while adding the 400 MB file"),
         QStringLiteral("peak memory of the idle window + 64 MB"), QStringLiteral("anchor"), 1.0, true},
        {QStringLiteral("filepeakbig"),
         QStringLiteral("peak memory while adding the 400 MB file to a catalogue holding %1 MB of stored "
                        "50 MB files (%2)")
             .arg(storedCatalogue().bytes / 1'000'000)
             .arg(storedCatalogue().whole ? QStringLiteral("whole") : QStringLiteral("in pieces")),
         QStringLiteral("peak memory of the idle window + 64 MB"), QStringLiteral("anchor"), 1.0, true},
        {QStringLiteral("fileopen"),
         QStringLiteral("open the stored 400 MB file (written to the scratch folder)"),
         QStringLiteral("`sqlcipher`: `writefile()` of the value"), QStringLiteral("anchor"), 1.2},
        {QStringLiteral("filestall"),
         QStringLiteral(
             "longest stall of the window's event loop while adding and opening the 400 MB file (10 ms "
             "timer)"),
         QStringLiteral("100 ms"), QStringLiteral("anchor"), 1.0},
    };
}

bool runFileMeasure(const QString &id, const DataFiles &files, int runs)
{
    if (id == QLatin1StringView("fileadd"))
        measureAdd(files, runs, false);
    else if (id == QLatin1StringView("fileaddbusy"))
        measureAdd(files, runs, true);
    else if (id == QLatin1StringView("filepeak"))
        measurePeak(files, files.catalogue(), runs);
    else if (id == QLatin1StringView("filepeakbig"))
        measurePeak(files, ensureStoredCatalogue(files, storedCatalogue()), runs);
    else if (id == QLatin1StringView("fileopen"))
        measureOpen(files, runs);
    else if (id == QLatin1StringView("filestall"))
        measureStall(files, runs);
    else
        return false;
    return true;
}

} // namespace bench
