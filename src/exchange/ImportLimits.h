#pragma once
#include <QtGlobal>

namespace exchange {

// What an import holds or reads at most, so that a huge or hostile file costs bounded memory and
// time. Every size is in bytes or characters and 64-bit. Tests lower them to show the refusals
// with small files.
struct ImportLimits {
    qint64 readBlock = qint64(1) << 20;       // bytes of a file read and decoded at a time
    qint64 longestRecord = qint64(16) << 20;  // characters of one CSV record or one XML value
    qint64 largestPart = qint64(512) << 20;   // inflated bytes of one part of an .xlsx package
    qint64 largestXlsFile = qint64(64) << 20; // an .xls workbook (at most 65,536 rows), loaded whole
};

// The limits in force (one set for the program).
ImportLimits &importLimits();

// Megabytes of a limit, for the messages.
inline qint64 megabytes(qint64 bytes) { return bytes >> 20; }

} // namespace exchange
