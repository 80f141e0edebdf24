#pragma once
#include "Measures.h"

// The rows of a large attachment (FileMeasures.cpp): adding a 400 MB file, the memory it takes,
// opening it, and the window's longest stall meanwhile.
namespace bench {
QList<Measure> fileMeasures();
bool runFileMeasure(const QString &id, const DataFiles &files, int runs); // false: not one of its ids
} // namespace bench
