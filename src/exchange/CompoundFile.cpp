#include "exchange/CompoundFile.h"

#include <QSet>
#include <QtEndian>
#include <algorithm>

namespace exchange {
namespace {

constexpr quint32 endOfChain = 0xFFFFFFFEu;
constexpr quint32 noEntry = 0xFFFFFFFFu;
constexpr qsizetype entrySize = 128;
constexpr qint64 miniSectorSize = 64;

// Callers check that the bytes are there.
quint16 u16(QByteArrayView bytes, qsizetype at) { return qFromLittleEndian<quint16>(bytes.data() + at); }
quint32 u32(QByteArrayView bytes, qsizetype at) { return qFromLittleEndian<quint32>(bytes.data() + at); }

QList<quint32> numbersOf(QByteArrayView bytes)
{
    QList<quint32> numbers;
    numbers.reserve(bytes.size() / 4);
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        numbers.append(u32(bytes, at));
    return numbers;
}

// Follows a chain of units through the table from start and gathers the first size bytes. Empty
// when the chain leaves the table, loops, or ends before size bytes: a stream is whole or absent.
template<typename Unit>
QByteArray gather(const QList<quint32> &table, quint32 start, qint64 size, qint64 unitSize, Unit unit)
{
    QByteArray bytes;
    bytes.reserve(size);
    quint32 n = start;
    for (qint64 steps = 0; bytes.size() < size; ++steps) {
        if (n >= quint32(table.size()) || steps >= table.size())
            return QByteArray();
        const QByteArrayView piece = unit(n);
        if (piece.size() != unitSize)
            return QByteArray();
        bytes.append(piece.first(std::min(unitSize, size - bytes.size())));
        n = table.at(n);
    }
    return bytes;
}

} // namespace

CompoundFile::CompoundFile(const QByteArray &bytes) : m_bytes(bytes)
{
    if (m_bytes.size() < 512)
        return;
    const quint16 shift = u16(m_bytes, 0x1E);
    if (shift != 9 && shift != 12)
        return; // no compound file has other sectors
    m_sectorSize = qint64(1) << shift;
    m_sectorCount = (m_bytes.size() + m_sectorSize - 1) / m_sectorSize - 1; // the header fills sector -1
    m_sound = readAllocationTable() && readDirectory();
}

QByteArrayView CompoundFile::sector(quint32 n) const
{
    const qint64 offset = (qint64(n) + 1) * m_sectorSize;
    if (qint64(n) >= m_sectorCount || offset + m_sectorSize > m_bytes.size())
        return {};
    return QByteArrayView(m_bytes).sliced(offset, m_sectorSize);
}

QByteArrayView CompoundFile::entry(quint32 id) const
{
    return QByteArrayView(m_directory).sliced(qsizetype(id) * entrySize, entrySize);
}

// The sectors of the allocation table: up to 109 named in the header, the rest in a chain of
// their own. Each must be a whole sector of the file.
bool CompoundFile::readAllocationTable()
{
    const auto valid = [&](quint32 n) { return qint64(n) < m_sectorCount; };
    const quint32 fatCount = u32(m_bytes, 0x2C);
    if (fatCount == 0 || fatCount > quint32(m_sectorCount))
        return false;
    const quint32 perSector = quint32(m_sectorSize / 4);
    QList<quint32> fatSectors;
    for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i)
        fatSectors.append(u32(m_bytes, 0x4C + 4 * i));
    quint32 difat = u32(m_bytes, 0x44);
    for (qint64 step = 0; quint32(fatSectors.size()) < fatCount; ++step) {
        if (!valid(difat) || step >= m_sectorCount)
            return false;
        const QByteArrayView d = sector(difat);
        if (d.size() != m_sectorSize)
            return false;
        for (quint32 i = 0; i + 1 < perSector && quint32(fatSectors.size()) < fatCount; ++i)
            fatSectors.append(u32(d, 4 * i));
        difat = u32(d, 4 * (perSector - 1));
    }
    m_fat.reserve(qsizetype(fatCount) * perSector);
    for (const quint32 n : std::as_const(fatSectors)) {
        const QByteArrayView table = sector(n);
        if (table.size() != m_sectorSize)
            return false;
        m_fat.append(numbersOf(table));
    }
    return true;
}

// Every sector of the directory's chain once, and no entry naming itself longer than its field.
bool CompoundFile::readDirectory()
{
    QSet<quint32> seen;
    quint32 n = u32(m_bytes, 0x30);
    while (n != endOfChain) {
        if (qint64(n) >= m_sectorCount || seen.contains(n) || n >= quint32(m_fat.size()))
            return false;
        seen.insert(n);
        const QByteArrayView s = sector(n);
        if (s.size() != m_sectorSize)
            return false;
        for (qsizetype at = 0; at < m_sectorSize; at += entrySize)
            if (u16(s, at + 64) > 64)
                return false;
        m_directory.append(s);
        n = m_fat.at(n);
    }
    return !seen.isEmpty();
}

QByteArray CompoundFile::stream(const QString &name) const
{
    if (!m_sound)
        return QByteArray();
    const quint32 count = quint32(m_directory.size() / entrySize);
    // The top-level entries are the root's children: a tree linked by left and right siblings.
    QList<quint32> pending{u32(entry(0), 76)};
    QSet<quint32> visited;
    while (!pending.isEmpty()) {
        const quint32 id = pending.takeLast();
        if (id == noEntry || id >= count || visited.contains(id))
            continue;
        visited.insert(id);
        const QByteArrayView e = entry(id);
        pending << u32(e, 68) << u32(e, 72);
        constexpr char streamType = 2;
        const int nameUnits = u16(e, 64) / 2 - 1; // the length counts the closing zero
        if (e.at(66) != streamType || nameUnits < 1)
            continue;
        QString entryName(nameUnits, Qt::Uninitialized);
        for (int i = 0; i < nameUnits; ++i)
            entryName[i] = QChar(u16(e, 2 * i));
        if (entryName.compare(name, Qt::CaseInsensitive) == 0)
            return contents(e);
    }
    return QByteArray();
}

// A stream below the cutoff size lives in 64-byte units of the mini stream (the root entry's
// sectors), chained by the mini allocation table; a larger one in sectors of its own.
QByteArray CompoundFile::contents(QByteArrayView e) const
{
    const quint32 start = u32(e, 116);
    const qint64 size = u32(e, 120); // the high half of a size is unused below 4 GB
    if (size > m_bytes.size())
        return QByteArray();
    const auto wholeSector = [this](quint32 n) { return sector(n); };
    if (size >= u32(m_bytes, 0x38))
        return gather(m_fat, start, size, m_sectorSize, wholeSector);

    const QByteArrayView root = entry(0);
    const qint64 miniStreamSize = u32(root, 120);
    const qint64 miniFatSectors = u32(m_bytes, 0x40);
    if (u16(m_bytes, 0x20) != 6 || miniStreamSize > m_bytes.size() || miniFatSectors > m_sectorCount)
        return QByteArray();
    const QByteArray miniStream = gather(m_fat, u32(root, 116), miniStreamSize, m_sectorSize, wholeSector);
    const QList<quint32> miniFat = numbersOf(
        gather(m_fat, u32(m_bytes, 0x3C), miniFatSectors * m_sectorSize, m_sectorSize, wholeSector));
    return gather(miniFat, start, size, miniSectorSize, [&](quint32 n) {
        const qint64 offset = qint64(n) * miniSectorSize;
        return offset + miniSectorSize > miniStream.size()
                   ? QByteArrayView()
                   : QByteArrayView(miniStream).sliced(offset, miniSectorSize);
    });
}

} // namespace exchange
