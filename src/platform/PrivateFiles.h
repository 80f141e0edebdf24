#pragma once
#include <QString>

// Files that hold the catalogue (the database, its copies, the scratch copies of attachments) are
// readable by their owner only, whatever the umask: other accounts on the machine must not read
// them, encrypted or not.
namespace PrivateFiles {

// Makes a new empty file readable and writable by the owner only. False when the name is taken or
// the file cannot be made.
bool createEmpty(const QString &path);
// Makes a folder (one level) that only the owner may enter. False when it cannot be made.
bool makeFolder(const QString &path);
// Takes every right of the group and of others off an existing file or folder; nothing when it is
// missing or belongs to someone else.
void tighten(const QString &path);
bool isOwnerOnly(const QString &path);

// Copies a whole file byte for byte; the copy is readable by the owner only and appears under its
// name, flushed to disk, only when every byte was written; on any failure the target is left as
// it was and DataError says which file and why.
void copy(const QString &from, const QString &to);

}
