#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Helpers shared by the fuzz targets.
namespace fuzz {

// The input as bytes, without copying.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Writes the input to this process's scratch file (in /dev/shm where there is one) and returns
// its path: the workbook readers take a file name. The file is reused by every run.
QString writeScratch(const uint8_t *data, size_t size, const char *suffix);

// Stops the run with a message that libFuzzer records as a finding.
[[noreturn]] void fail(const char *what, const QString &detail = {});

}
