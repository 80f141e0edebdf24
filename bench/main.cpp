// The benchmark: Zendok against the engine's limit and the tools users would pick instead.
//
//   zendok_bench [--runs N] [--data DIR] [--only ID,...]
//
// makes the data (once; see Generator.h), runs every measure in a child process of its own (ours
// and the anchor alternating, after one warm-up run of each) and prints a Markdown table of the
// medians. Children: --child ID [--ours-only] and --peak list|empty; for a profile of our side:
//   perf record -g zendok_bench --child tree --ours-only --runs 50 --data DIR
#include "Generator.h"
#include "Measures.h"
#include "Process.h"
#include "ebooks/EbookInspect.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSysInfo>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <thread>

namespace {

using Samples = QHash<QString, QList<double>>; // series -> values

// Averages the two middle values when the count is even: {1, 2, 3, 4} gives 2.5. It returns 0 for
// an empty list, and the input is sorted in a copy.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    if (n == 0)
        return 0;
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// Runs the benchmark program again with `arguments`; adds its samples. False when it failed.
bool runSelf(const QStringList &arguments, Samples &samples)
{
    // The child's standard error goes straight through, so its progress shows while it runs. Its
    // standard output is read only after it exits, as the lines of samples.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Children open real windows. Unless the caller has chosen a platform, they get the offscreen
    // one, which needs no display.
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // After 30 minutes the child counts as failed and none of its samples are added.
    if (!child.waitForFinished(30 * 60 * 1000))
        return false;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    // Only lines of the form "sample <series> <value>" are used. A value that does not parse adds
    // 0. Samples are added even from a child that then exits with an error.
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3 && parts.at(0) == "sample")
            samples[QString::fromLatin1(parts.at(1))].append(parts.at(2).toDouble());
    }
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

QString cpuModel()
{
    // The first "model name" line gives the CPU. Without the file or such a line, only the
    // architecture is shown.
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
    return QSysInfo::currentCpuArchitecture();
}

// Times of 10 s and more are shown in seconds, and shorter ones in ms, with two decimals below 10
// ms. For example 12.34 gives "12.3 s", 0.35 gives "350.0 ms" and 0.0042 gives "4.20 ms".
QString timeText(double seconds)
{
    return seconds >= 10 ? QStringLiteral("%1 s").arg(seconds, 0, 'f', 1)
                         : QStringLiteral("%1 ms").arg(seconds * 1000, 0, 'f', seconds < 0.01 ? 2 : 1);
}

int orchestrate(const bench::DataFiles &files, int runs, const QStringList &only)
{
    std::fprintf(stderr, "data in %s\n", qPrintable(QDir::toNativeSeparators(files.folder)));
    try {
        // All data is made before any child starts, so the children only read it.
        bench::ensureData(files);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot make the benchmark data: %s\n", e.what());
        return 1;
    }

    QHash<QString, Samples> results;
    QStringList failures;
    for (const QString &id : bench::childIds()) {
        if (!only.isEmpty() && !only.contains(id))
            continue;
        std::fprintf(stderr, "measuring %s (%d runs)\n", qPrintable(id), runs);
        const double start = bench::now();
        // The entry is created even for a child that fails, and the table below then reports its
        // rows as failed.
        Samples &samples = results[id];
        bool ok = true;
        // Each peak sample comes from a fresh "list" process and then a fresh "empty" one. The
        // loop stops at the first failure, which leaves fewer than `runs` samples.
        if (id == QLatin1StringView("peak")) {
            // One process per sample, so peaks never mix.
            for (int i = 0; i < runs && ok; ++i) {
                Samples list;
                Samples empty;
                ok = runSelf({QStringLiteral("--peak"), QStringLiteral("list"), QStringLiteral("--data"),
                              files.folder},
                             list) &&
                     runSelf({QStringLiteral("--peak"), QStringLiteral("empty"), QStringLiteral("--data"),
                              files.folder},
                             empty);
                samples[QStringLiteral("ours")] += list.value(QStringLiteral("peak"));
                samples[QStringLiteral("empty")] += empty.value(QStringLiteral("peak"));
            }
        } else {
            ok = runSelf({QStringLiteral("--child"), id, QStringLiteral("--data"), files.folder,
                          QStringLiteral("--runs"), QString::number(runs)},
                         samples);
        }
        // A failed child is noted, and the remaining ids are still measured.
        if (!ok)
            failures.append(id);
        std::fprintf(stderr, "  %s in %.1f s\n", ok ? "done" : "FAILED", bench::now() - start);
    }

    const QFileInfo catalogue(files.catalogue());
    const QFileInfo big(files.big());
    std::printf("Zendok benchmark: %s, %d cores; SQLCipher on SQLite %s; medians of %d runs; "
                "catalogue %.0f MB, backup database %.0f MB\n\n",
                qPrintable(cpuModel()), int(std::thread::hardware_concurrency()), sqlite3_libversion(), runs,
                catalogue.size() / 1e6, big.size() / 1e6);
    std::printf("| measure | ours (median) | anchor | anchor (median) | ratio | target | met |\n");
    std::printf("|---|---:|---|---:|---:|---:|:-:|\n");
    int missed = 0;
    for (const bench::Measure &m : bench::measures()) {
        if (!only.isEmpty() && !only.contains(m.id))
            continue;
        const Samples samples = results.value(m.id);
        const QList<double> ours = samples.value(m.oursSeries);
        const QList<double> anchor = samples.value(m.anchorSeries);
        // A row fails, and counts as missed, when its child failed or either series has fewer than
        // `runs` samples.
        if (failures.contains(m.id) || ours.size() < runs || anchor.size() < runs) {
            std::printf("| %s | failed | %s | failed | | %s | no |\n", qPrintable(m.title),
                        qPrintable(m.anchor), qPrintable(QString::number(m.target)));
            ++missed;
            continue;
        }
        const double a = median(anchor);
        const double o = median(ours);
        // An anchor median of 0 gives a ratio of 0, and the target is then never met.
        const double ratio = a > 0 ? o / a : 0;
        const bool met = a > 0 && (m.atLeast ? ratio >= m.target : ratio <= m.target);
        missed += met ? 0 : 1;
        // Memory samples are in kB, so dividing by 1024 gives MB. All other values are seconds.
        const QString ourText = m.memory ? QStringLiteral("%1 MB").arg(o / 1024, 0, 'f', 1) : timeText(o);
        const QString anchorText = m.memory ? QStringLiteral("%1 MB").arg(a / 1024, 0, 'f', 1) : timeText(a);
        std::printf("| %s | %s | %s | %s | %.2f%s | %s %s%s | %s |\n", qPrintable(m.title),
                    qPrintable(ourText), qPrintable(m.anchor), qPrintable(anchorText), ratio,
                    m.memory ? "x" : "", m.atLeast ? ">=" : "<=", qPrintable(QString::number(m.target)),
                    m.memory ? "x" : "", met ? "yes" : "no");
    }
    std::fflush(stdout);
    if (!failures.isEmpty())
        std::fprintf(stderr, "failed: %s\n", qPrintable(failures.join(QStringLiteral(", "))));
    std::fprintf(stderr, "%d of the targets missed\n", missed);
    // Only failed children make the exit code 1. Missed targets are reported on standard error but
    // do not change it.
    return failures.isEmpty() ? 0 : 1;
}

// The headless platform's notices about what it cannot do say nothing about the measures.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug output and the two platform notices are dropped, and every other message goes to
    // standard error. Only child processes install this handler.
    if (type == QtDebugMsg || message.contains(QLatin1StringView("propagateSizeHints")) ||
        message.contains(QLatin1StringView("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    // These two kinds of child are handled before any application object exists.
    if (bench::isStartupChild(argc, argv)) // the start measure's program, timed from its spawn
        return bench::runStartupChild(argc, argv);
    if (ebooks::isInspectChild(argc, argv)) // the cover measure's child, as in the program
        return ebooks::runInspectChild(argc, argv);
    // Children drive the real windows; the parent only starts them.
    bool child = false;
    // The raw arguments are searched by hand because the kind of application must be chosen before
    // the command-line parser can run.
    for (int i = 1; i < argc; ++i)
        child = child || qstrcmp(argv[i], "--child") == 0 || qstrcmp(argv[i], "--peak") == 0;
    std::unique_ptr<QCoreApplication> app;
    if (child) {
        qInstallMessageHandler(quietMessages);
        // Children need QApplication for their widgets. The parent only starts processes and
        // prints, so QCoreApplication is enough for it.
        app = std::make_unique<QApplication>(argc, argv);
    } else
        app = std::make_unique<QCoreApplication>(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zendok benchmark"));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Runs per measure (at least 5)."), QStringLiteral("n"),
                                        QStringLiteral("5"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Folder of the generated data."),
                                        QStringLiteral("dir"), QStringLiteral("bench-data"));
    const QCommandLineOption onlyOption(
        QStringLiteral("only"), QStringLiteral("Only these measures: ") + bench::childIds().join(u','),
        QStringLiteral("ids"));
    const QCommandLineOption childOption(QStringLiteral("child"),
                                         QStringLiteral("Run one measure (internal)."), QStringLiteral("id"));
    const QCommandLineOption peakOption(QStringLiteral("peak"),
                                        QStringLiteral("One peak memory sample (internal)."),
                                        QStringLiteral("list|empty"));
    const QCommandLineOption oursOnlyOption(
        QStringLiteral("ours-only"), QStringLiteral("With --child: skip the anchors (for a profiler)."));
    parser.addOptions({runsOption, dataOption, onlyOption, childOption, peakOption, oursOnlyOption});
    parser.process(*app);

    bench::DataFiles files;
    files.folder = QDir(parser.value(dataOption)).absolutePath();
    // Fewer than 5 runs is raised to 5, and that includes a value that is not a number, which
    // reads as 0.
    const int runs = std::max(5, parser.value(runsOption).toInt());
    // This global is read by the measures in the child processes when they decide whether to run
    // the anchors.
    bench::oursOnly = parser.isSet(oursOnlyOption);
    if (parser.isSet(childOption))
        return bench::runChild(parser.value(childOption), files, runs);
    if (parser.isSet(peakOption))
        return bench::runPeak(parser.value(peakOption), files);
    // An empty --only gives an empty list, and orchestrate then measures every id.
    QStringList only = parser.value(onlyOption).split(u',', Qt::SkipEmptyParts);
    return orchestrate(files, runs, only);
}
