#pragma once
#include "Generator.h"

#include <QString>
#include <QStringList>

class Program;
class QAction;
class QObject;
class TTreeUtils;

namespace bench {

// The program of a measure, its session and windows, made as main() makes it (startProgram) and
// ended with the measure (endProgram); program() is the one running.
void startProgram();
void endProgram();
Program &program();

// The running program's main window's parts by object name, as a script reaches them; a part that
// is missing ends the measure with its name.
QObject *mainPart(const char *type, const QString &name);
template<typename T>
T *mainPart(const QString &name)
{
    return static_cast<T *>(mainPart(T::staticMetaObject.className(), name));
}
QAction *mainAction(const char *name);
// The loader of the category tree, null until the main window was first shown.
TTreeUtils *loader();

// One row of the table: our series against one anchor series of the same child run.
struct Measure {
    QString id; // the child measure that produces the series
    QString title;
    QString anchor; // what the anchor is
    QString anchorSeries;
    double target; // the highest ratio that meets it
    bool memory = false;
    QString oursSeries = QStringLiteral("ours"); // a child may give several rows, each its own series
    bool atLeast = false; // a cost put on an attacker: met when the ratio is the target or more
};

// Set by --ours-only: the children skip the anchors (for profiling our side alone).
extern bool oursOnly;

const QList<Measure> &measures();
QStringList childIds(); // the child measures, each run once

// Runs one child measure `runs` times, ours and the anchors alternating, and prints each sample as
// "sample <series> <seconds>" on standard output. Returns the exit code.
int runChild(const QString &id, const DataFiles &files, int runs);

// Starts the main window on the catalogue, shows the book list ("list") or an empty list
// ("empty") and prints "sample peak <kB>" with the process's peak memory.
int runPeak(const QString &which, const DataFiles &files);

// The rows of the large catalogue (LibraryMeasures.cpp): the start, the backup and its stall.
QList<Measure> libraryMeasures();
Measure libraryMeasure(int row);                                             // one of them
bool runLibraryMeasure(const QString &id, const DataFiles &files, int runs); // false: not one of its ids
// Scrolls the main window's book list to its last book, so that every book is fetched.
void scrollListToEnd();
// The start measure's child: the program started on a working folder, logging in at once.
bool isStartupChild(int argc, char **argv);
int runStartupChild(int argc, char **argv);

} // namespace bench
