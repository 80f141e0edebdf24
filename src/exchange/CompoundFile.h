#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace exchange {

// An OLE compound file, the container of .xls workbooks: fixed-size sectors chained by an
// allocation table, and a directory of named streams. Every sector number and length taken from
// the file is checked before it is used, so a damaged file reads as "not sound" or as a missing
// stream, never outside the bytes.
class CompoundFile {
public:
    explicit CompoundFile(const QByteArray &bytes);

    // Whether the parts that FreeXL follows without checking are sound: the sector size, every
    // sector of the allocation table, every sector of the directory's chain (no loop) and the
    // name length of every directory entry.
    bool isSound() const { return m_sound; }

    // The bytes of the stream of this name at the top level of the file (names compare without
    // regard to case, as the format does). Empty when there is no such stream or its sectors do not
    // hold its stated size.
    QByteArray stream(const QString &name) const;

private:
    QByteArrayView sector(quint32 n) const; // empty unless n is a whole sector of the file
    QByteArrayView entry(quint32 id) const; // one 128-byte directory entry
    bool readAllocationTable();
    bool readDirectory();
    QByteArray contents(QByteArrayView entry) const;

    QByteArray m_bytes;
    qint64 m_sectorSize = 0;
    qint64 m_sectorCount = 0;
    QList<quint32> m_fat;   // the next sector of each sector
    QByteArray m_directory; // the directory's sectors in chain order
    bool m_sound = false;
};

} // namespace exchange
