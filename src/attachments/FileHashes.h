#pragma once
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class FDConnection;

// The SHA-256 of each stored attachment, in a table of our own made on first use:
//   filehash(fileid integer PRIMARY KEY, sha256 BLOB NOT NULL), indexed by sha256,
// with a trigger that forgets a row when its attachment is deleted, whichever command deletes it.
// Files stored before the table existed (or attached one by one) get their row lazily: the import
// hashes those still missing before it starts, and the check of a single file hashes only the
// stored files of the same size.
namespace FileHashes {

using KeepGoing = std::function<bool()>; // false: stop (the result is a cancel)

void ensureTable(FDConnection &connection);

// The file's SHA-256, read in chunks (memory stays at one chunk).
Result<QByteArray> hashFile(const QString &path, const KeepGoing &keepGoing = {});
// Records the hash of a stored attachment.
void record(FDConnection &connection, qint64 fileId, const QByteArray &sha256);

// The attachment that holds these bytes already, with its book.
struct Holder {
    qint64 fileId = 0;
    qint64 bookId = 0;
    QString bookNumber; // hetongID
    QString bookTitle;  // biaoti
    QString fileName;
};
std::optional<Holder> find(FDConnection &connection, const QByteArray &sha256);

// Hashes the stored attachments that have no row yet (only those of `size` bytes when given),
// streaming each value; returns how many it recorded, or a cancel.
Result<int> fillMissing(FDConnection &connection, std::optional<qint64> size = std::nullopt,
                        const KeepGoing &keepGoing = {});

// The attachment already holding the content of the file at `path`, if any: for the warning when
// one file is attached by hand. Fails when the file cannot be read.
Result<std::optional<Holder>> storedCopyOf(FDConnection &connection, const QString &path);

} // namespace FileHashes
