// The benchmark rows of a large catalogue: the start to the main window, the backup and the
// window's longest stall during it. The large catalogue is the 100,000-book catalogue plus stored
// files of 50 MB up to ZENDOK_BENCH_LARGE_MB (3000 by default), made once and kept in the data folder.
#include "Generator.h"
#include "Measures.h"
#include "Process.h"
#include "Stall.h"

#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "exchange/Backup.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/JobProgress.h"
#include "platform/Shell.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "widgets/JobProgressWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>

namespace bench {
namespace {

[[noreturn]] void failed(const QString &what) { throw std::runtime_error(what.toStdString()); }

void sample(const char *series, double value)
{
    std::printf("sample %s %.9f\n", series, value);
    std::fflush(stdout);
}

qint64 largeBytes()
{
    const qint64 megabytes = qEnvironmentVariableIntValue("ZENDOK_BENCH_LARGE_MB");
    return (megabytes > 0 ? megabytes : 3000) * 1'000'000;
}

QString largePath(const DataFiles &files)
{
    return files.folder + QStringLiteral("/large-%1mb.db").arg(largeBytes() / 1'000'000);
}

// The catalogue grown with stored files of 50 MB (random bytes, as scans compress) until it has
// the size asked for; made beside under another name and renamed when complete.
QString ensureLargeCatalogue(const DataFiles &files)
{
    const QString large = largePath(files);
    if (QFileInfo::exists(large))
        return large;
    const qint64 target = largeBytes();
    const QStorageInfo disk(files.folder);
    if (disk.bytesAvailable() < target + target / 2 + 2'000'000'000)
        failed(QStringLiteral("not enough free disk for the %1 MB catalogue (and a backup of it)")
                   .arg(target / 1'000'000));
    std::fprintf(stderr, "making the %lld MB catalogue\n", static_cast<long long>(target / 1'000'000));
    const QString part = large + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(files.catalogue(), part))
        failed(QStringLiteral("cannot write ") + part);
    {
        FDConnection connection;
        openDatabase(connection, part);
        auto guard = connection.lock();
        sqlite3 *db = connection.handle();
        sqlite3_stmt *insert = nullptr;
        if (sqlite3_prepare_v2(
                db, "INSERT INTO htfujian (htxxID, filename, leixing, fujian) VALUES (?, ?, 'pdf', ?)", -1,
                &insert, nullptr) != SQLITE_OK)
            failed(QString::fromUtf8(sqlite3_errmsg(db)));
        QByteArray content(50'000'000, Qt::Uninitialized);
        quint64 state = 77;
        for (int i = 0; QFileInfo(part).size() < target; ++i) {
            auto *words = reinterpret_cast<quint64 *>(content.data());
            for (qsizetype w = 0; w < content.size() / 8; ++w) {
                quint64 z = (state += 0x9E3779B97F4A7C15ull);
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
                words[w] = z ^ (z >> 27);
            }
            const QByteArray name = QStringLiteral("扫描%1.pdf").arg(i + 1).toUtf8();
            sqlite3_bind_int64(insert, 1, 1 + (i * 7919) % BookCount);
            sqlite3_bind_text(insert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 3, content.constData(), int(content.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                failed(QString::fromUtf8(sqlite3_errmsg(db)));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    if (!QFile::rename(part, large))
        failed(QStringLiteral("cannot write ") + large);
    return large;
}

// Empties the page cache, so the next start reads the catalogue from the disk. False when this
// account may not (then the starts are timed with whatever the cache holds).
bool dropPageCache()
{
    ::sync();
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    return drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2 && drop.flush();
}

// A working folder of its own holding the catalogue as "Zendok.db".
class StartFolder {
public:
    StartFolder(const DataFiles &files, const QString &catalogue)
        : m_folder(files.folder + QStringLiteral("/start-XXXXXX"))
    {
        if (!m_folder.isValid() || !QFile::copy(catalogue, m_folder.filePath(QStringLiteral("Zendok.db"))))
            failed(QStringLiteral("cannot copy the catalogue"));
    }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

// One start of the program as a process of its own (see runStartupChild): spawn to main window.
double timeStart(const QString &folder)
{
    if (!dropPageCache())
        std::fprintf(stderr, "the page cache cannot be dropped here: starts are timed warm\n");
    const RunResult run =
        runProcess({QCoreApplication::applicationFilePath(), QStringLiteral("--startup-child"), folder});
    if (!run.ok() || !run.output.contains(QLatin1StringView("main window")))
        failed(QStringLiteral("the start failed: ") + run.errors);
    return run.seconds;
}

void measureStartup(const DataFiles &files, int runs)
{
    const QString large = ensureLargeCatalogue(files);
    const StartFolder big(files, large);
    const StartFolder small(files, files.catalogue());
    for (int i = -1; i < runs; ++i) {
        const double ours = timeStart(big.path());
        const double anchor = timeStart(small.path());
        if (i >= 0) {
            sample("ours", ours);
            sample("anchor", anchor);
        }
    }
}

// 备份's work as the command runs it: on a worker thread with the progress window, the events
// going on. The longest stall of the window's thread is taken meanwhile.
void measureLargeBackup(const DataFiles &files, int runs)
{
    const QString large = ensureLargeCatalogue(files);
    QTemporaryDir work(files.folder + QStringLiteral("/work-XXXXXX"));
    const QString ours = work.filePath(QStringLiteral("Zendok.bak"));
    const QString theirs = work.filePath(QStringLiteral("cp.bak"));
    FDConnection connection;
    openDatabase(connection, large);
    const qint64 size = QFileInfo(large).size();
    QWidget window;
    window.show();
    Dialogs::Recorder dialogs;
    StallMeter meter;
    for (int i = -1; i < runs; ++i) {
        QFile::remove(ours);
        QFile::remove(theirs);
        ::sync(); // nothing of an earlier run is left to write
        JobProgress progress;
        meter.start();
        double start = now();
        const Result<void> made =
            exchange::makeBackup(connection, ours, &progress, [&](const std::function<void()> &step) {
                maintenance::runWithProgress(&window, QStringLiteral("备份"),
                                             QStringLiteral("正在备份数据库……"), progress, true, step);
            });
        const double seconds = now() - start;
        const double stall = meter.stop();
        if (!made || QFileInfo(ours).size() != size)
            failed(QStringLiteral("the backup failed: ") + made.error());
        if (oursOnly) {
            sample("ours", seconds);
            continue;
        }
        ::sync();
        start = now();
        const RunResult copied = runProcess({QStringLiteral("cp"), large, theirs});
        const RunResult synced = runProcess({QStringLiteral("sync")});
        const double cp = now() - start;
        if (!copied.ok() || !synced.ok() || QFileInfo(theirs).size() != size)
            failed(QStringLiteral("cp failed: ") + copied.errors);
        if (i >= 0) {
            sample("ours", seconds);
            sample("anchor", cp);
            sample("stall", stall);
            sample("stallAnchor", 0.1);
        }
    }
}

} // namespace

QList<Measure> libraryMeasures()
{
    const QString size = QStringLiteral("%1 GB").arg(largeBytes() / 1e9, 0, 'f', 1);
    return {
        {QStringLiteral("startup"),
         QStringLiteral("from the program's start to the main window (login clicked as soon as its window "
                        "shows), %1 catalogue, cold page cache")
             .arg(size),
         QStringLiteral("the same on the 87 MB catalogue"), QStringLiteral("anchor"), 1.2},
        {QStringLiteral("largebackup"), QStringLiteral("backup of the %1 catalogue (备份's work)").arg(size),
         QStringLiteral("`cp` followed by `sync`"), QStringLiteral("anchor"), 1.2},
        {QStringLiteral("largebackup"),
         QStringLiteral("longest stall of the window's event loop during that backup (10 ms timer)"),
         QStringLiteral("100 ms"), QStringLiteral("stallAnchor"), 1.0, false, QStringLiteral("stall")},
    };
}

Measure libraryMeasure(int row) { return libraryMeasures().at(row); }

bool runLibraryMeasure(const QString &id, const DataFiles &files, int runs)
{
    if (id == QLatin1StringView("startup"))
        measureStartup(files, runs);
    else if (id == QLatin1StringView("largebackup"))
        measureLargeBackup(files, runs);
    else
        return false;
    return true;
}

void scrollListToEnd()
{
    auto *grid = program().main()->findChild<DBGridEh *>(QStringLiteral("DBGridEh1"));
    if (!grid)
        failed(QStringLiteral("no book list"));
    QAbstractItemModel *model = grid->model();
    for (int round = 0; round < 100'000; ++round) {
        grid->scrollToBottom();
        QCoreApplication::processEvents();
        if (!model->canFetchMore(QModelIndex()))
            return;
    }
    failed(QStringLiteral("the list did not reach its end"));
}

bool isStartupChild(int argc, char **argv)
{
    return argc == 3 && std::strcmp(argv[1], "--startup-child") == 0;
}

// The program's start in a working folder: the five windows, the login window shown; as soon as it
// is on screen and has opened the database, the name and password are typed and the login panel
// clicked. Prints "main window" and ends when the main window is shown.
int runStartupChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[2])))
        return 2;
    setupApplication();
    Dialogs::Recorder dialogs;
    Shell::Recorder shell;
    startProgram();
    program().login()->show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (program().main()->isVisible()) {
            std::printf("main window\n");
            std::fflush(stdout);
            std::_Exit(0); // the start-up copy goes on no longer: the next start removes its piece
        }
        if (!program().login()->isVisible() || !program().session().connection().Connected())
            return;
        program().login()->Edit1->setText(QStringLiteral("Admin"));
        program().login()->Edit2->setText(Settings::adminPassword());
        program().login()->Panel1Click();
        if (!program().main()->isVisible()) {
            std::fprintf(stderr, "login failed: %s\n", qPrintable(dialogs.lastText()));
            std::_Exit(1);
        }
    });
    poll.start(1);
    return app.exec();
}

} // namespace bench
