/*
 * Presents one database cell as a read-only, random-access QIODevice. open() takes the
 * connection's lock, opens an SQLite BLOB handle and records its size. readData() reads at the
 * current position and takes the lock for that call alone. close() or destruction releases the
 * handle. The connection handle seen at open is kept, so a later read or release can tell that the
 * connection was closed or replaced.
 */
#include "platform/BlobDevice.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"

#include <algorithm>
#include <sqlite3.h>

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
    // Asking past the end returns 0, which QIODevice takes as the end of the data.
    const qint64 n = std::min(maxSize, m_size - pos());
    if (n <= 0)
        return 0;
    auto guard = m_connection.lock();
    if (!m_blob || !m_connection.Connected() || m_connection.handle() != m_db) {
        setErrorString(QStringLiteral("数据库连接已关闭"));
        return -1;
    }
    int rc = sqlite3_blob_read(m_blob, data, int(n), int(pos()));
    // A handle SQLite aborted is reopened once on the same cell at the same size, and the read is
    // retried from the same position.
    if ((rc & 0xff) == SQLITE_ABORT && BlobStream::reopen(m_db, m_cell, false, m_size, &m_blob))
        rc = sqlite3_blob_read(m_blob, data, int(n), int(pos()));
    if (rc != SQLITE_OK) {
        setErrorString(sqlitebind::errorText(m_db));
        return -1;
    }
    return n;
}
