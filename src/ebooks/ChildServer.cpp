/*
 * Runs the helper process behind a socket pair and exchanges frames with it. The parent sends a
 * 32-bit length that carries the file descriptor, then the request bytes. It then reads frames of
 * a kind byte, a length and bytes until a last frame. The running child's pid, socket, program and
 * answer count change only under m_mutex, in the Locked methods. A failed or late exchange kills
 * and reaps the child, so the next request never reads the remains of a broken answer. readFrame
 * and writeFrame are the child's halves of the same framing.
 */
#include "ebooks/ChildServer.h"

#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <algorithm>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace ebooks {
namespace {

// How often a stop asked for is looked at while the child works.
constexpr int StopPollMs = 100;

enum class Received { Ok, TimedOut, Broken, Stopped };

// Waits until `fd` is readable, the deadline passes or the caller stops.
Received waitReadable(int fd, const QElapsedTimer &clock, int timeoutMs, const std::function<bool()> &stopped)
{
    // Polls for at most the time left, cut to StopPollMs when a stop callback exists so that the
    // callback is asked again: with 3000 ms left and a callback, each poll waits 100 ms.
    for (;;) {
        if (stopped && stopped())
            return Received::Stopped;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return Received::TimedOut;
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, int(stopped ? std::min<qint64>(left, StopPollMs) : left));
        if (n > 0)
            return Received::Ok;
        // A poll that timed out (zero) or was interrupted loops back and checks the clock and the
        // callback again.
        if (n < 0 && errno != EINTR)
            return Received::Ok; // the read that follows reports the error
    }
}

// Fills exactly `size` bytes. Every wait is measured from the same clock, so the whole answer, not
// each read, shares one deadline.
Received receive(int fd, char *data, qint64 size, const QElapsedTimer &clock, int timeoutMs,
                 const std::function<bool()> &stopped)
{
    qint64 got = 0;
    while (got < size) {
        if (const Received waited = waitReadable(fd, clock, timeoutMs, stopped); waited != Received::Ok)
            return waited;
        const ssize_t n = recv(fd, data + got, size_t(size - got), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return Received::Broken; // the child ended or crashed
        if (n > 0)
            got += n;
    }
    return Received::Ok;
}

// The request's length with the descriptor beside it: the child receives the descriptor with the
// first byte.
bool sendHeader(int socket, quint32 length, int fd)
{
    // The four length bytes are the message's data and the descriptor rides in an SCM_RIGHTS
    // control block. The result is true only when all four bytes went out in the one sendmsg.
    iovec data{&length, sizeof length};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // Aligned for cmsghdr and sized for one int, as CMSG_FIRSTHDR and CMSG_DATA expect; with fd -1
    // no control block is attached.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    for (;;) {
        const ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n == ssize_t(sizeof length);
    }
}

bool sendAll(int fd, const char *data, qint64 size)
{
    qint64 sent = 0;
    while (sent < size) {
        // A child that died must not take us with it through SIGPIPE.
        const ssize_t n = send(fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// `got` lets a caller resume after bytes it has already read: readFrame passes the part of the
// length that recvmsg delivered.
bool readAll(int fd, char *data, qint64 size, qint64 got = 0)
{
    while (got < size) {
        const ssize_t n = read(fd, data + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

ChildServer::ChildServer(QStringList arguments) : m_arguments(std::move(arguments)) {}

ChildServer::~ChildServer()
{
    std::lock_guard lock(m_mutex);
    stopLocked();
}

void ChildServer::start(const QString &program)
{
    std::lock_guard lock(m_mutex);
    // Starts nothing when the same program is already running; a different program replaces the
    // running child.
    if (m_pid == 0 || m_program != program)
        startLocked(program);
}

pid_t ChildServer::processId() const { return m_pid; }

bool ChildServer::startLocked(const QString &program)
{
    stopLocked();
    int ends[2];
    // Close-on-exec: no other child of ours may hold the child's input open, or it would never see
    // its end when we go.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin and stdout are both its single socket end, and stderr goes to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray path = program.toLocal8Bit();
    // The byte arrays stay alive in `texts` while argv points into them; argv ends with the null
    // pointer that exec expects.
    std::vector<QByteArray> texts{path};
    for (const QString &argument : m_arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    argv.reserve(texts.size() + 1);
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copy of the child's end, so that once the child exits, reads on ends[0]
    // see end-of-file.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        // errno carries posix_spawn's error code so askLocked can report it through strerror.
        errno = spawned;
        return false;
    }
    m_pid = pid;
    m_socket = ends[0];
    m_program = program;
    m_answers = 0;
    return true;
}

void ChildServer::stopLocked()
{
    // The socket is closed before the kill, and the child is then reaped with waitpid retried over
    // EINTR, so neither a zombie nor a descriptor is left behind.
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
    m_pid = 0;
}

ChildServer::Answer ChildServer::ask(const QString &program, const QByteArray &request, int timeoutMs)
{
    return ask(program, request, timeoutMs, {});
}

ChildServer::Answer ChildServer::ask(const QString &program, const QByteArray &request, int timeoutMs,
                                     const Exchange &exchange)
{
    std::lock_guard lock(m_mutex);
    QElapsedTimer clock;
    clock.start();
    // A child that served before may have ended since (killed from outside, or out of memory while
    // idle): it gets one fresh successor for this request. A fresh child that fails has failed on
    // this file, and so has one that had begun to answer.
    bool parts = false;
    // The wrapped part callback records whether any part reached the caller, which decides the
    // retry below.
    Exchange counted = exchange;
    if (exchange.part)
        counted.part = [&](const QByteArray &bytes) {
            parts = true;
            exchange.part(bytes);
        };
    Answer answer = askLocked(program, request, clock, timeoutMs, counted);
    // Retries once, only when a child that had answered before broke before delivering any part. A
    // second Broken, a timeout or a fresh child's failure is returned as is, and both attempts
    // share one clock.
    if (answer.status == Answer::Status::Broken && answer.reusedChild && !parts)
        answer = askLocked(program, request, clock, timeoutMs, counted);
    return answer;
}

ChildServer::Answer ChildServer::askLocked(const QString &program, const QByteArray &request,
                                           const QElapsedTimer &clock, int timeoutMs,
                                           const Exchange &exchange)
{
    Answer answer;
    // WNOHANG reaps a child that died while idle. m_pid is cleared first so that stopLocked
    // neither kills nor waits on a pid already reaped.
    if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = 0; // ended while idle, and now reaped
        stopLocked();
    }
    // A fresh child starts when none runs, the program differs, or this child has given
    // AnswersPerChild answers: with 64, the 65th request goes to a new process.
    if (m_pid == 0 || m_program != program || m_answers >= AnswersPerChild) {
        if (!startLocked(program)) {
            answer.status = Answer::Status::NotStarted;
            answer.reason = QString::fromLocal8Bit(std::strerror(errno));
            return answer;
        }
    }
    answer.reusedChild = m_answers > 0;
    if (!sendHeader(m_socket, quint32(request.size()), exchange.fd) ||
        !sendAll(m_socket, request.constData(), request.size())) {
        stopLocked();
        answer.status = Answer::Status::Broken;
        return answer;
    }
    Received received = Received::Ok;
    for (;;) {
        char kind = 0;
        quint32 size = 0;
        received = receive(m_socket, &kind, 1, clock, timeoutMs, exchange.stopped);
        if (received == Received::Ok)
            received = receive(m_socket, reinterpret_cast<char *>(&size), sizeof size, clock, timeoutMs,
                               exchange.stopped);
        // A length above MaxAnswerBytes, or a kind other than FramePart and FrameLast, is treated
        // as a broken child before anything is allocated.
        if (received == Received::Ok && (size > MaxAnswerBytes || (kind != FramePart && kind != FrameLast)))
            received = Received::Broken;
        if (received == Received::Ok) {
            // Every frame reuses answer.bytes, so after the loop it holds only the last frame;
            // parts are handed out as they arrive.
            answer.bytes.resize(qsizetype(size));
            received = receive(m_socket, answer.bytes.data(), size, clock, timeoutMs, exchange.stopped);
        }
        if (received != Received::Ok || kind == FrameLast)
            break;
        if (exchange.part)
            exchange.part(answer.bytes);
    }
    // Any failure kills the child, so unread bytes of this answer can never be taken as the next
    // request's answer.
    if (received != Received::Ok) {
        stopLocked();
        answer.bytes.clear();
        answer.status = received == Received::TimedOut  ? Answer::Status::TimedOut
                        : received == Received::Stopped ? Answer::Status::Stopped
                                                        : Answer::Status::Broken;
        return answer;
    }
    ++m_answers;
    answer.status = Answer::Status::Ok;
    return answer;
}

// Reads a request frame. The first recvmsg may bring only part of the length, but it carries any
// passed descriptor, which MSG_CMSG_CLOEXEC marks close-on-exec.
bool readFrame(int fd, QByteArray *message, int *passed)
{
    *passed = -1;
    quint32 size = 0;
    iovec data{&size, sizeof size};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n = 0;
    do
        n = recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(passed, CMSG_DATA(c), sizeof(int));
    // readAll resumes after the n length bytes already received, and a length above MaxAnswerBytes
    // is refused before the buffer is sized.
    if (!readAll(fd, reinterpret_cast<char *>(&size), sizeof size, n) || size > ChildServer::MaxAnswerBytes)
        return false;
    message->resize(qsizetype(size));
    return readAll(fd, message->data(), size);
}

// Writes the kind byte, the length in host order and then the bytes; a short or failed write
// returns false.
bool writeFrame(int fd, const QByteArray &message, char kind)
{
    const quint32 size = quint32(message.size());
    return writeAll(fd, &kind, 1) && writeAll(fd, reinterpret_cast<const char *>(&size), sizeof size) &&
           writeAll(fd, message.constData(), message.size());
}

} // namespace ebooks
