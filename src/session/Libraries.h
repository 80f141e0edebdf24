#pragma once
#include <QList>
#include <QString>

// The libraries the program is built on, as the About window lists them: the version running and
// the licence each comes under.
struct Library {
    QString name;
    QString version; // empty where the library does not report one
    QString licence;
};
QList<Library> usedLibraries();
