#pragma once
#include <QByteArray>
#include <QString>

// Files of the working folder. All of them resolve against the process's current folder.
namespace WorkFolder {
inline const char *databaseName() { return "Zendok.db"; }
inline const char *startupCopyName() { return "Zendok.tmp"; }
inline const char *backupName() { return "Zendok.bak"; }
inline const char *scratchName() { return "tmp"; }

QString path(const char *name); // absolute path of a name in the working folder

// The scratch folder receives decrypted copies of opened attachments, which must not outlive the
// run that opened them. A folder the program makes is for the owner only and holds a record, the
// hidden file ".zendok-scratch", saying so: the whole folder is the program's. In a "tmp" of the
// user's the record lists the copies the program wrote, and nothing else there is ever touched.

// At start: removes what an earlier run left (it crashed, or was closed at the login window),
// then makes the folder when missing.
void prepareScratchFolder();
// Makes the folder (owner-only, with its record) when missing; one level only, a failure is not an
// error here.
void ensureScratchFolder();
// Writes `content` into the folder under the plain file name `name`, readable by the owner only,
// and returns its path. The name is recorded before the first byte is written, so a crash in the
// middle leaves nothing that the next start does not remove. No file there is replaced: a program
// may still be reading an earlier copy, so the copy takes the next free name ("name (2).ext").
// Throws DataError.
QString writeScratchCopy(const QString &name, const QByteArray &content);
// The same for a copy written by the caller: makes the empty owner-only file and returns its path.
QString createScratchFile(const QString &name);
// At the end: removes the copies, and the folder with all it holds when the program made it.
void removeScratchFolder();
}
