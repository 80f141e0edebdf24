/*
 * Resolves file names against the process's current folder and keeps one flag recording whether
 * this run made the scratch folder, which removal checks first.
 */
#include "app/WorkFolder.h"

#include <QDir>

namespace WorkFolder {
namespace {
bool g_createdScratch = false;
}

QString path(const char *name) { return QDir::current().absoluteFilePath(QString::fromUtf8(name)); }

void ensureScratchFolder()
{
    const QString scratch = path(scratchName());
    if (QFileInfo(scratch).isDir())
        return;
    if (QDir().mkdir(scratch)) // one level only; a failure is not an error here
        g_createdScratch = true;
}

bool scratchCreatedByThisRun() { return g_createdScratch; }

void removeScratchFolder()
{
    if (!g_createdScratch)
        return;
    QDir(path(scratchName())).removeRecursively();
    // Cleared so that a second call does nothing.
    g_createdScratch = false;
}
}
