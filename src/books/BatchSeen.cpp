/*
 * Remembers, in the importseen table, the content hash last computed for each file path, together
 * with the size and modification time the file had then. hashOf returns a stored hash only while
 * all three still match.
 */
#include "books/BatchSeen.h"
#include "platform/FDConnection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QVariant>

namespace BatchImport::SeenFiles {

Stamp stampOf(const QFileInfo &info)
{
    return {info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void ensureTable(FDConnection &connection)
{
    auto guard = connection.lock();
    connection.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS importseen (path text PRIMARY KEY, size "
                                      "integer NOT NULL, mtime integer NOT NULL, sha256 BLOB NOT NULL)"));
}

std::optional<QByteArray> hashOf(FDConnection &connection, const Stamp &stamp)
{
    const QVariant sha256 = connection.ExecSQLScalar(
        QStringLiteral("select sha256 from importseen where path = ? and size = ? and mtime = ?"),
        {stamp.path, stamp.size, stamp.mtime});
    // Only a null result counts as not remembered; a row stored under another size or mtime
    // matches nothing, so a changed file is read again.
    if (sha256.isNull())
        return std::nullopt;
    return sha256.toByteArray();
}

void remember(FDConnection &connection, const Stamp &stamp, const QByteArray &sha256)
{
    // Takes no lock of its own. The path is the primary key, so a file met again with a new size
    // or mtime replaces its row rather than adding a second one.
    connection.ExecSQL(
        QStringLiteral("INSERT OR REPLACE INTO importseen (path, size, mtime, sha256) VALUES (?, ?, ?, ?)"),
        {stamp.path, stamp.size, stamp.mtime, sha256});
}

} // namespace BatchImport::SeenFiles
