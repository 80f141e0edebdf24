#pragma once
#include <QString>

// Files of the working folder. All of them resolve against the process's current folder.
namespace WorkFolder {
inline const char *databaseName() { return "Zendok.db"; }
inline const char *startupCopyName() { return "Zendok.tmp"; }
inline const char *backupName() { return "Zendok.bak"; }
inline const char *scratchName() { return "tmp"; }

QString path(const char *name); // absolute path of a name in the working folder

// The scratch folder for opened attachments: made at start when missing. Only a folder that this
// run made is removed at the end; a "tmp" of the user's stays.
void ensureScratchFolder();
bool scratchCreatedByThisRun();
void removeScratchFolder(); // removes it (and its contents) only when this run created it
}
