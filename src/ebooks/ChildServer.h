#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <sys/types.h>

namespace ebooks {

// A child process kept running between requests: each request is one framed message on the
// child's standard input, with the one open file it is about (passed as a descriptor, so the child
// needs no path), each answer zero or more parts and a last framed message on its standard
// output. Starting a
// process costs more than most answers, so the child is started once (ahead of need, where the
// caller knows one is coming) and serves many requests. An answer that does not come within its
// time kills the child, as does a broken answer; the next request starts a fresh one. Safe on any
// thread: requests wait for each other.
class ChildServer {
public:
    explicit ChildServer(QStringList arguments);
    ~ChildServer(); // the child is stopped with its owner
    ChildServer(const ChildServer &) = delete;
    ChildServer &operator=(const ChildServer &) = delete;

    // Starts the child unless one runs already; returns at once, the child starts meanwhile.
    void start(const QString &program);
    // One answer of the child running `program` (started or restarted as needed).
    struct Answer {
        enum class Status { Ok, NotStarted, TimedOut, Broken, Stopped } status = Status::Broken;
        QByteArray bytes;
        QString reason;           // why the child could not start
        bool reusedChild = false; // asked of a child that had answered before
    };
    Answer ask(const QString &program, const QByteArray &request, int timeoutMs);
    // The same about the open file `fd` (left open for the caller; -1 for none). Each part the
    // child sends before its answer goes to `part` as it comes. `stopped` is asked several times a
    // second while the child works: when it says so, the child is killed (Status::Stopped).
    struct Exchange {
        int fd = -1;
        std::function<void(const QByteArray &)> part;
        std::function<bool()> stopped;
    };
    Answer ask(const QString &program, const QByteArray &request, int timeoutMs, const Exchange &exchange);
    // The running child's process id, 0 when none runs.
    pid_t processId() const;

    // A child is replaced after this many answers, so that whatever a renderer leaks stays bounded.
    static constexpr int AnswersPerChild = 64;
    static constexpr qint64 MaxAnswerBytes = 256LL * 1024 * 1024;

private:
    Answer askLocked(const QString &program, const QByteArray &request, const QElapsedTimer &clock,
                     int timeoutMs, const Exchange &exchange);
    bool startLocked(const QString &program);
    void stopLocked();

    const QStringList m_arguments;
    mutable std::mutex m_mutex;
    QString m_program;            // what the running child runs
    std::atomic<pid_t> m_pid = 0; // read without waiting for a request under way
    int m_socket = -1;
    int m_answers = 0;
};

// The child's side of a frame: a 32-bit length in the machine's order, then the bytes; an answer's
// frame has a byte before its length, FramePart or FrameLast. False at the end of input or on an
// error. A request's descriptor comes to `passed` (-1 when it brought none).
bool readFrame(int fd, QByteArray *message, int *passed);
inline constexpr char FramePart = 'p';
inline constexpr char FrameLast = 'l';
bool writeFrame(int fd, const QByteArray &message, char kind = FrameLast);

} // namespace ebooks
