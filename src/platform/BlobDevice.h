#pragma once
#include "platform/BlobStream.h"

#include <QIODevice>

struct sqlite3;
struct sqlite3_blob;

// One stored value read as a file: random access through SQLite's incremental BLOB I/O, each read
// under the connection's lock alone, so a reader (a zip archive, a text decoder) takes from the
// value what it needs without the whole value in memory. Read-only. A read fails once the row was
// changed or deleted, or the connection closed.
class BlobDevice : public QIODevice {
public:
    BlobDevice(FDConnection &connection, const BlobStream::Cell &cell);
    ~BlobDevice() override;

    bool open(OpenMode mode) override; // ReadOnly only; false with errorString() when it cannot
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void release();

    FDConnection &m_connection;
    const BlobStream::Cell m_cell;
    sqlite3 *m_db = nullptr;
    sqlite3_blob *m_blob = nullptr;
    qint64 m_size = 0;
};
