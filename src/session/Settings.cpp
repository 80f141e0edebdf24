#include "session/Settings.h"
#include "security/DatabaseKey.h"
#include "security/ProcessProtection.h"
#include "session/Version.h"

#include <QtGlobal>

namespace {
QString g_databaseKey;
QString g_adminPassword;

// An empty value stands for the built-in one, as it always has.
void take(const char *name, QString &kept)
{
    if (!qEnvironmentVariableIsSet(name))
        return;
    kept = qEnvironmentVariable(name);
    qunsetenv(name);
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
