/*
 * Reads the database key and the first administrator password from the environment, each with a
 * built-in fallback; the maker and version texts are fixed strings.
 */
#include "app/Settings.h"

#include <QProcessEnvironment>

namespace {
QString setting(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    // A variable that is set but empty counts as unset.
    return value.isEmpty() ? fallback : value;
}
} // namespace

namespace Settings {
QString databaseKey() { return setting("ZENDOK_DB_KEY", QStringLiteral("Wirmal.Qex")); }
QString adminPassword() { return setting("ZENDOK_ADMIN_PASSWORD", QStringLiteral("580917")); }
QString makerName() { return QStringLiteral("墨屿软件"); }
QString makerContact() { return QStringLiteral("邮件联系"); }
QString makerSite() { return QStringLiteral("https://zendok.example"); }
QString versionText() { return QStringLiteral("版本：V1.01"); }
}
