/*
 * Runs external programs and measures time and memory for the benchmarks. runProcess spawns a
 * command, feeds its input through a pipe, collects standard output and error in temporary files,
 * and times it from spawn to exit. SqlCipherCli builds scripts for the sqlcipher shell that open
 * the program's database with its key and page size, then reports either the whole process time,
 * the shell's own statement timings or a statement's output. peakMemoryKb reads the process's
 * resident high-water mark from /proc, and restartPeakMemory resets it so a later reading covers
 * only what follows.
 */
#include "Process.h"

#include "session/Settings.h"
#include "platform/FDConnection.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

// Only differences of this value mean anything, since the steady clock's epoch is arbitrary.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

RunResult runProcess(const QStringList &argv, const QByteArray &input)
{
    RunResult result;
    // Files rather than pipes take the child's output, so the child cannot block on a full output
    // pipe while this side is still writing input or waiting for it.
    QTemporaryFile out;
    QTemporaryFile err;
    if (!out.open() || !err.open())
        throw std::runtime_error("cannot make temporary files");
    int pipeFds[2];
    // O_CLOEXEC keeps the write end out of the child; otherwise the child would hold it open and
    // never see the end of its input.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");

    // The byte arrays must outlive the spawn, because the pointers below point into their data.
    std::vector<QByteArray> args;
    for (const QString &arg : argv)
        args.push_back(arg.toLocal8Bit());
    std::vector<char *> pointers;
    for (QByteArray &arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.handle(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.handle(), 2);

    // Writes up to the pipe's capacity never block; larger inputs are not needed here.
    ::signal(SIGPIPE, SIG_IGN);
    pid_t pid = 0;
    const double start = now();
    // The timer starts before the spawn, so the measured seconds include starting the program.
    const int spawned = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (spawned != 0) {
        ::close(pipeFds[1]);
        result.errors = QStringLiteral("cannot start %1").arg(argv.value(0));
        return result;
    }
    result.started = true;
    qsizetype written = 0;
    // Loops over short writes; a failed write, such as EPIPE after the child exits early, stops
    // feeding input instead of raising SIGPIPE.
    while (written < input.size()) {
        const ssize_t n = ::write(pipeFds[1], input.constData() + written, size_t(input.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.seconds = now() - start;
    // Follows the shell convention for a child killed by a signal: SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child wrote through duplicates of these handles, which share the file offset, so it must
    // be rewound before reading.
    out.seek(0);
    err.seek(0);
    result.output = QString::fromLocal8Bit(out.readAll());
    result.errors = QString::fromLocal8Bit(err.readAll());
    return result;
}

QString sqlcipherProgram()
{
    const QString chosen = qEnvironmentVariable("ZENDOK_BENCH_SQLCIPHER");
    return chosen.isEmpty() ? QStringLiteral("sqlcipher") : chosen;
}

RunResult SqlCipherCli::run(const QByteArray &commands) const
{
    // The program's own settings: the key, then 4 KiB cipher pages; reading sqlite_master is what
    // derives the key and reads the schema.
    QByteArray script = ".output /dev/null\n";
    script += "PRAGMA key=" + QuotedStr(Settings::databaseKey()).toUtf8() + ";\n";
    script += "PRAGMA cipher_page_size=4096;\n";
    script += "SELECT count(*) FROM sqlite_master;\n";
    script += commands;
    // Any text on standard error counts as a failure, even if the shell exits with 0.
    const RunResult result = runProcess({sqlcipherProgram(), QStringLiteral("-batch"), m_database}, script);
    if (!result.ok() || !result.errors.trimmed().isEmpty())
        throw std::runtime_error(QStringLiteral("sqlcipher failed (%1): %2")
                                     .arg(result.exitCode)
                                     .arg(result.errors.trimmed())
                                     .toStdString());
    return result;
}

// With no commands this times starting the shell, deriving the key, reading the schema and
// exiting.
double SqlCipherCli::openSeconds() const { return run({}).seconds; }

double SqlCipherCli::openStatementSeconds() const
{
    QByteArray script = ".output /dev/null\n";
    script += "PRAGMA key=" + QuotedStr(Settings::databaseKey()).toUtf8() + ";\n";
    script += "PRAGMA cipher_page_size=4096;\n";
    script += ".timer on\nSELECT count(*) FROM sqlite_master;\n";
    // This path does not go through run(), so only the exit code and the timer line are checked,
    // and the time reported is the shell's own time for the one statement, without process start.
    const RunResult result = runProcess({sqlcipherProgram(), QStringLiteral("-batch"), m_database}, script);
    static const QRegularExpression timer(QStringLiteral("Run Time: real ([0-9.]+)"));
    const QRegularExpressionMatch match = timer.match(result.output);
    if (!result.ok() || !match.hasMatch())
        throw std::runtime_error("sqlcipher reported no time: " + result.errors.toStdString());
    return match.captured(1).toDouble();
}

double SqlCipherCli::runSeconds(const QByteArray &commands) const { return run(commands).seconds; }

QString SqlCipherCli::output(const QByteArray &statement) const
{
    // Undoes the preamble's redirection to /dev/null, so only this statement's result is captured.
    return run(".output stdout\n" + statement).output.trimmed();
}

double SqlCipherCli::statementSeconds(const QByteArray &commands) const
{
    // The preamble's SELECT runs before the timer is switched on, so it is not counted; two
    // statements timed at 0.010 and 0.025 give 0.035.
    const RunResult result = run(".timer on\n" + commands);
    static const QRegularExpression timer(QStringLiteral("Run Time: real ([0-9.]+)"));
    double total = 0;
    int found = 0;
    for (auto it = timer.globalMatch(result.output); it.hasNext(); ++found)
        total += it.next().captured(1).toDouble();
    if (found == 0)
        throw std::runtime_error("sqlcipher reported no time: " + result.output.toStdString());
    return total;
}

qint64 peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   12345 kB" yields 12345; an unreadable file or a missing line gives
    // 0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

qint64 restartPeakMemory()
{
    // Trimming first returns freed heap to the system, so the reset peak starts from a smaller
    // resident size; the returned value is that new baseline.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        throw std::runtime_error("cannot reset the peak memory (/proc/self/clear_refs)");
    clear.close();
    return peakMemoryKb();
}

} // namespace bench
