#include "platform/BlobDevice.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"

#include <algorithm>
#include <sqlite3.h>

namespace {

// SQLite gives up an open handle when its connection writes a row of the same number in any table
// (not only the row read: this SQLite's rule) or rolls back a change of the schema, which another
// part of the program may do at any time. The same cell again, when it is still there at the same
// size; false (the handle left as it was) when it is not.
bool reopen(sqlite3 *db, const BlobStream::Cell &cell, qint64 size, sqlite3_blob **blob)
{
    sqlite3_blob *fresh = nullptr;
    if (sqlite3_blob_open(db, "main", cell.table, cell.column, cell.row, 0, &fresh) != SQLITE_OK ||
        sqlite3_blob_bytes(fresh) != size) {
        sqlite3_blob_close(fresh);
        return false;
    }
    sqlite3_blob_close(*blob);
    *blob = fresh;
    return true;
}

} // namespace

BlobDevice::BlobDevice(FDConnection &connection, const BlobStream::Cell &cell)
    : m_connection(connection), m_cell(cell)
{
}

BlobDevice::~BlobDevice() { release(); }

bool BlobDevice::open(OpenMode mode)
{
    if (mode != ReadOnly || isOpen())
        return false;
    auto guard = m_connection.lock();
    m_db = m_connection.handle();
    if (sqlite3_blob_open(m_db, "main", m_cell.table, m_cell.column, m_cell.row, 0, &m_blob) != SQLITE_OK) {
        setErrorString(sqlitebind::errorText(m_db));
        sqlite3_blob_close(m_blob);
        m_blob = nullptr;
        return false;
    }
    m_size = sqlite3_blob_bytes(m_blob);
    return QIODevice::open(mode);
}

void BlobDevice::close()
{
    QIODevice::close();
    release();
}

void BlobDevice::release()
{
    if (!m_blob)
        return;
    auto guard = m_connection.lock();
    // A handle of a connection closed meanwhile went with it.
    if (m_connection.Connected() && m_connection.handle() == m_db)
        sqlite3_blob_close(m_blob);
    m_blob = nullptr;
}

qint64 BlobDevice::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min(maxSize, m_size - pos());
    if (n <= 0)
        return 0;
    auto guard = m_connection.lock();
    if (!m_blob || !m_connection.Connected() || m_connection.handle() != m_db) {
        setErrorString(QStringLiteral("数据库连接已关闭"));
        return -1;
    }
    int rc = sqlite3_blob_read(m_blob, data, int(n), int(pos()));
    if ((rc & 0xff) == SQLITE_ABORT && reopen(m_db, m_cell, m_size, &m_blob))
        rc = sqlite3_blob_read(m_blob, data, int(n), int(pos()));
    if (rc != SQLITE_OK) {
        setErrorString(sqlitebind::errorText(m_db));
        return -1;
    }
    return n;
}
