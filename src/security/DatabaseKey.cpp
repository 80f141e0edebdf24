#include "security/DatabaseKey.h"
#include "platform/FDConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace DatabaseKey {

QString builtInKey() { return QStringLiteral("Wirmal.Qex"); }

QString keyForPassword(const QString &password) { return password.isEmpty() ? builtInKey() : password; }

Check check(const QString &path, const QString &key)
{
    if (!QFileInfo(path).isFile())
        return Check::Unreadable;
    sqlite3 *db = nullptr;
    // Read-only: a journal left by a crashed write is not rolled back here (SQLite refuses with
    // SQLITE_READONLY_ROLLBACK instead), so a try never writes to the file.
    int rc = sqlite3_open_v2(QDir::toNativeSeparators(path).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                             nullptr);
    if (rc == SQLITE_OK)
        rc = sqlitebind::keyAndPinCipher(db, key.toUtf8());
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    switch (rc & 0xff) {
    case SQLITE_OK:
        return Check::Opens;
    case SQLITE_NOTADB:
        return Check::NotOpening;
    case SQLITE_CORRUPT:
        return Check::Damaged;
    default:
        return Check::Unreadable;
    }
}

bool mayBeEncrypted(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 smallestPage = 512;
    const qint64 size = file.size();
    return size >= smallestPage && size % smallestPage == 0 && !file.read(16).startsWith("SQLite format 3");
}

}
