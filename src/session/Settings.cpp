#include "session/Settings.h"
#include "security/DatabaseKey.h"
#include "security/ProcessProtection.h"
#include "session/Version.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <QFile>
#include <cstring>
#include <vector>
#include <unistd.h>
#endif

namespace {
QString g_databaseKey;
QString g_adminPassword;

#ifdef Q_OS_LINUX
// Where the environment the process started with lies in its memory: the kernel shows these
// bytes as /proc/<pid>/environ for as long as the process runs, whatever unsetenv does.
struct Range {
    quintptr start = 0;
    quintptr end = 0;
};
Range startingEnvironment()
{
    static const Range range = [] {
        QFile stat(QStringLiteral("/proc/self/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return Range{};
        const QByteArray text = stat.readAll();
        // The fields after the command's name, which may hold blanks and brackets itself; the
        // 50th and 51st of the line are env_start and env_end.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).trimmed().split(' ');
        constexpr qsizetype envStart = 50 - 3;
        if (fields.size() <= envStart + 1)
            return Range{};
        return Range{quintptr(fields.at(envStart).toULongLong()),
                     quintptr(fields.at(envStart + 1).toULongLong())};
    }();
    return range;
}

// The variable's strings that lie in the starting environment. Strings set later (setenv)
// belong to the C library and are left to it.
std::vector<char *> startingCopies(const char *name)
{
    const Range range = startingEnvironment();
    const std::size_t length = std::strlen(name);
    std::vector<char *> copies;
    for (char **entry = environ; entry && *entry; ++entry) {
        char *text = *entry;
        const quintptr at = quintptr(text);
        if (std::strncmp(text, name, length) == 0 && text[length] == '=' && at >= range.start &&
            at < range.end)
            copies.push_back(text);
    }
    return copies;
}
#endif

// An empty value stands for the built-in one, as it always has.
void take(const char *name, QString &kept)
{
    if (!qEnvironmentVariableIsSet(name))
        return;
    kept = qEnvironmentVariable(name);
#ifdef Q_OS_LINUX
    const std::vector<char *> copies = startingCopies(name);
    qunsetenv(name);
    // Out of the environment now: overwriting them, name and all, changes nothing the program reads.
    for (char *text : copies)
        std::memset(text, 0, std::strlen(text));
#else
    qunsetenv(name);
#endif
}
} // namespace

namespace Settings {
void takeFromEnvironment()
{
    ProcessProtection::protect();
    take("ZENDOK_DB_KEY", g_databaseKey);
    take("ZENDOK_ADMIN_PASSWORD", g_adminPassword);
}

QString databaseKey()
{
    takeFromEnvironment();
    return g_databaseKey.isEmpty() ? DatabaseKey::builtInKey() : g_databaseKey;
}

QString adminPassword()
{
    takeFromEnvironment();
    return g_adminPassword.isEmpty() ? QStringLiteral("580917") : g_adminPassword;
}

void forget()
{
    g_databaseKey.clear();
    g_adminPassword.clear();
}

QString makerName() { return QStringLiteral("墨屿软件"); }
QString makerContact() { return QStringLiteral("邮件联系"); }
QString makerSite() { return QStringLiteral("https://zendok.example"); }
QString versionNumber() { return QStringLiteral(ZENDOK_VERSION_TEXT); }
QString versionText() { return QStringLiteral("版本：V") + versionNumber(); }
}
