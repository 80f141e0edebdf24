/*
 * Resolves the connection's "Database" parameter against the working folder, and names or removes
 * the ".restore" file beside it.
 */
#include "platform/DatabasePath.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"

#include <QDir>
#include <QFile>

QString databasePath(const FDConnection &connection)
{
    const QString name = connection.Params.value(QStringLiteral("Database"));
    if (name.isEmpty())
        throw DataError(QStringLiteral("连接参数中没有数据库文件（Database）"));
    // A relative name becomes the working folder joined with it; an absolute name is returned
    // unchanged.
    return QDir::current().absoluteFilePath(name);
}

QString pendingRestorePath(const QString &databasePath) { return databasePath + QStringLiteral(".restore"); }

void removeUnfinishedRestore(const QString &databasePath) { QFile::remove(pendingRestorePath(databasePath)); }
