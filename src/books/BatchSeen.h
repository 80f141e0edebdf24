#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

class FDConnection;
class QFileInfo;

// What the batch import learnt of the files it met: each file's path, size and time of change,
// with the hash of its content. A folder imported again is mostly files met before and not changed
// since; those are known as duplicates without reading them again, which is what makes a second
// run cheap. A remembered hash is only a guess at the content: it is trusted only while a stored
// file still has it (the import looks it up in FileHashes), and a file whose size or time changed
// is read again. In a table of our own, made on first use:
//   importseen(path text PRIMARY KEY, size integer, mtime integer, sha256 blob)
namespace BatchImport::SeenFiles {

// The path, size and time of change (milliseconds since the epoch) of a file as met now.
struct Stamp {
    QString path;
    qint64 size = 0;
    qint64 mtime = 0;
};
Stamp stampOf(const QFileInfo &info);

void ensureTable(FDConnection &connection);
// The hash remembered for the file when it is unchanged since (same size and time of change).
std::optional<QByteArray> hashOf(FDConnection &connection, const Stamp &stamp);
// Remembers the hash of the file's content (the caller holds the connection's lock).
void remember(FDConnection &connection, const Stamp &stamp, const QByteArray &sha256);

} // namespace BatchImport::SeenFiles
