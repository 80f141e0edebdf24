/*
 * Writes each fuzz input to a per-process scratch file and stops a run with a finding. The path is
 * fixed on the first call from /dev/shm or the temp folder, the process id and that call's suffix.
 * Later suffixes are ignored. An exit handler removes the file.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

namespace {
// The function-local static keeps one path shared by every call for the whole process.
QString &path()
{
    static QString scratch;
    return scratch;
}
}

QString writeScratch(const uint8_t *data, size_t size, const char *suffix)
{
    if (path().isEmpty()) {
        const QString folder =
            QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        path() =
            QStringLiteral("%1/zendok-fuzz-%2%3").arg(folder).arg(::getpid()).arg(QLatin1StringView(suffix));
    }
    // The static initialiser runs once, so the removal handler is registered only once.
    static const bool cleanup = [] {
        std::atexit([] { QFile::remove(path()); });
        return true;
    }();
    Q_UNUSED(cleanup);
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        fail("cannot write the scratch file", path());
    return path();
}

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "FUZZ FINDING: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

}
