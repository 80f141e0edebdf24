#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// Timing and outside programs for the benchmark.
namespace bench {

double now(); // seconds on a monotonic clock

struct RunResult {
    bool started = false;
    int exitCode = -1;
    QString output;     // standard output
    QString errors;     // standard error
    double seconds = 0; // wall time from the spawn to the exit
    bool ok() const { return started && exitCode == 0; }
};

// Runs a program (looked up on PATH) with `input` on its standard input and waits for it. The
// child is started with posix_spawn, so its start costs the same whatever our own size.
RunResult runProcess(const QStringList &argv, const QByteArray &input = {});

// The sqlcipher command-line tool on a database with the program's key and cipher settings.
// The key goes in through standard input, never on a command line.
class SqlCipherCli {
public:
    explicit SqlCipherCli(QString database) : m_database(std::move(database)) {}

    // Opens the file with the key and reads the schema: the whole run's wall time.
    double openSeconds() const;
    // Opens, then runs `commands` (statements and dot-commands): the whole run's wall time.
    double runSeconds(const QByteArray &commands) const;
    // Opens, then runs the statements with the shell's timer on: the time the tool itself reports
    // for them (process start and key derivation excluded). Output of the statements goes to
    // /dev/null unless `commands` redirects it (.once).
    double statementSeconds(const QByteArray &commands) const;

    // The tool's own timer for what opening is: the first statement, which derives the key and
    // reads the schema (its process start excluded).
    double openStatementSeconds() const;

    // Opens, then prints the result of one statement: what it printed, trimmed.
    QString output(const QByteArray &statement) const;

private:
    RunResult run(const QByteArray &commands) const;
    QString m_database;
};

QString sqlcipherProgram(); // ZENDOK_BENCH_SQLCIPHER, else sqlcipher

// Peak resident memory of this process (VmHWM), in kB; 0 when unknown.
qint64 peakMemoryKb();

// Hands the memory freed by earlier runs back to the system and starts the peak afresh at what the
// process holds now, which it returns in kB. Without the first step a run would reuse pages a previous
// run left in the allocator, and its peak would seem to cost nothing.
qint64 restartPeakMemory();

} // namespace bench
