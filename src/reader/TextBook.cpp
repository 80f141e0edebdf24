#include "reader/TextBook.h"
#include "exchange/CsvText.h"

#include <QBuffer>
#include <QIODevice>
#include <QRegularExpression>
#include <algorithm>
#include <mutex>
#include <cstring>

namespace reader {
namespace {

Failure unreadable(const QIODevice &device)
{
    return Failure(QStringLiteral("无法读取文件（%1）").arg(device.errorString()));
}

Result<QByteArray> readAt(QIODevice &device, qint64 at, qint64 bytes)
{
    if (!device.seek(at))
        return unreadable(device);
    QByteArray data(qsizetype(std::max<qint64>(bytes, 0)), Qt::Uninitialized);
    const qint64 n = device.read(data.data(), data.size());
    if (n < 0)
        return unreadable(device);
    data.resize(qsizetype(n));
    return data;
}

// "第" in the encodings a heading is looked for by its bytes.
const QByteArray firstUtf8 = QByteArrayLiteral("\xE7\xAC\xAC");
const QByteArray firstGb = QByteArrayLiteral("\xB5\xDA");
const QByteArray wideSpaceUtf8 = QByteArrayLiteral("\xE3\x80\x80");
const QByteArray wideSpaceGb = QByteArrayLiteral("\xA1\xA1");
constexpr qsizetype LongestHeadingBytes = 240;
constexpr int FoundEveryBlocks = 8; // the chapters found so far are told every 8 MB

} // namespace

Result<TextBook> TextBook::open(DeviceMaker maker)
{
    TextBook book;
    book.m_maker = std::move(maker);
    Result<std::unique_ptr<QIODevice>> device = book.openDevice();
    if (!device)
        return device.failure();
    book.m_size = (*device)->size();
    Result<QByteArray> head = readAt(**device, 0, BlockBytes);
    if (!head)
        return head.failure();
    int mark = 0;
    exchange::TextEncoding chosen = exchange::encodingOf(*head, true, mark);
    book.m_markChose = mark > 0;
    if (!book.m_markChose) {
        // The first block alone: a character cut at its end does not count against UTF-8.
        exchange::TextDecoder utf8(exchange::TextEncoding::Utf8);
        QString scratch;
        utf8.decode(*head, head->size() == book.m_size, scratch);
        chosen = utf8.hasError() ? exchange::TextEncoding::Gb18030 : exchange::TextEncoding::Utf8;
    }
    book.m_mark = mark;
    book.m_encoding = chosen;
    return book;
}

Result<TextBook> TextBook::fromText(const QString &text)
{
    // Valid UTF-8 throughout, taken as such from its first block (no mark, so that the book's first
    // byte is 0 like a text file's).
    const QByteArray bytes = text.toUtf8();
    return open([bytes] {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        return buffer;
    });
}

Result<std::unique_ptr<QIODevice>> TextBook::openDevice() const
{
    std::unique_ptr<QIODevice> device = m_maker();
    if (!device->open(QIODevice::ReadOnly))
        return unreadable(*device);
    return device;
}

bool TextBook::wide() const
{
    return m_encoding == exchange::TextEncoding::Utf16LE || m_encoding == exchange::TextEncoding::Utf16BE;
}

qint64 TextBook::aligned(qint64 byte) const
{
    byte = std::clamp<qint64>(byte, m_mark, std::max<qint64>(m_mark, m_size));
    return wide() ? byte - ((byte - m_mark) % 2) : byte;
}

QString TextBook::decode(QByteArrayView bytes) const
{
    QString text;
    exchange::TextDecoder(m_encoding).decode(bytes, true, text);
    return text;
}

namespace {

// The offset just after the last line end in bytes[from, to), or -1.
qsizetype lastLineEnd(QByteArrayView bytes, qsizetype from, qsizetype to, bool wide, bool bigEndian)
{
    for (qsizetype i = to - 1; i >= from; --i) {
        if (!wide) {
            if (bytes[i] == '\n')
                return i + 1;
        } else if (i % 2 == 1 && bytes[bigEndian ? i : i - 1] == '\n' &&
                   bytes[bigEndian ? i - 1 : i] == '\0') {
            return i + 1;
        }
    }
    return -1;
}

qsizetype firstLineEnd(QByteArrayView bytes, bool wide, bool bigEndian)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (!wide) {
            if (bytes[i] == '\n')
                return i + 1;
        } else if (i % 2 == 1 && bytes[bigEndian ? i : i - 1] == '\n' &&
                   bytes[bigEndian ? i - 1 : i] == '\0') {
            return i + 1;
        }
    }
    return -1;
}

// Where a cut without a line end is least harmful: before a character's first byte.
qsizetype characterStart(QByteArrayView bytes, qsizetype cut, exchange::TextEncoding encoding)
{
    switch (encoding) {
    case exchange::TextEncoding::Utf8:
        for (qsizetype i = cut; i > 0 && i > cut - 4; --i)
            if ((quint8(bytes[i]) & 0xC0) != 0x80)
                return i;
        return cut;
    case exchange::TextEncoding::Gb18030:
        // A byte below 0x80 that follows another such byte cannot be a second byte.
        for (qsizetype i = cut; i > 1 && i > cut - 64; --i)
            if (quint8(bytes[i]) < 0x80 && quint8(bytes[i - 1]) < 0x80)
                return i;
        return cut;
    default:
        return cut - cut % 2;
    }
}

} // namespace

Result<QByteArray> TextBook::readKept(qint64 at, qint64 bytes) const
{
    std::lock_guard lock(m_kept->mutex);
    if (!m_kept->device) {
        Result<std::unique_ptr<QIODevice>> device = openDevice();
        if (!device)
            return device.failure();
        m_kept->device = std::move(*device);
    }
    return readAt(*m_kept->device, at, bytes);
}

Result<TextBook::Page> TextBook::page(qint64 start) const
{
    start = aligned(start);
    Result<QByteArray> bytes = readKept(start, PageBytes);
    if (!bytes)
        return bytes.failure();
    qsizetype keep = bytes->size();
    if (start + keep < m_size) {
        const bool big = m_encoding == exchange::TextEncoding::Utf16BE;
        const qsizetype end = lastLineEnd(*bytes, keep / 2, keep, wide(), big);
        keep = end > 0 ? end : characterStart(*bytes, keep - 1, m_encoding);
        if (keep <= 0)
            keep = bytes->size();
    }
    bytes->truncate(keep);
    Page page;
    page.start = start;
    page.end = start + keep;
    page.text = decode(*bytes);
    return page;
}

Result<qint64> TextBook::previousStart(qint64 start) const
{
    start = aligned(start);
    const qint64 from = aligned(start - PageBytes);
    if (from <= m_mark)
        return qint64(m_mark);
    Result<QByteArray> bytes = readKept(from, start - from);
    if (!bytes)
        return bytes.failure();
    const qsizetype end = firstLineEnd(*bytes, wide(), m_encoding == exchange::TextEncoding::Utf16BE);
    if (end > 0 && from + end < start)
        return from + end;
    return from + characterStart(*bytes, 0, m_encoding);
}

bool TextBook::isHeading(const QString &line)
{
    static const QRegularExpression heading(
        QStringLiteral("^[\\s\\x{3000}]*(第[0-9０-９零〇一二三四五六七八九十百千万两]+[章回]|chapter\\s+[0-"
                       "9A-Za-z一-龥]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return line.size() <= 80 && heading.match(line).hasMatch();
}

QString TextBook::narrowHeading(QByteArrayView line) const
{
    if (line.size() > LongestHeadingBytes)
        return {};
    const bool gb = m_encoding == exchange::TextEncoding::Gb18030;
    const QByteArray &first = gb ? firstGb : firstUtf8;
    const QByteArray &wideSpace = gb ? wideSpaceGb : wideSpaceUtf8;
    qsizetype p = 0;
    while (p < line.size()) { // blanks before the heading, narrow or wide
        if (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')
            ++p;
        else if (line.sliced(p).startsWith(wideSpace))
            p += wideSpace.size();
        else
            break;
    }
    // Most lines are told apart by their first bytes, without decoding them.
    const QByteArrayView rest = line.sliced(p);
    if (!rest.startsWith(first) && !(rest.size() > 8 && (rest[0] == 'C' || rest[0] == 'c')))
        return {};
    const QString text = decode(line);
    return isHeading(text) ? text.trimmed() : QString();
}

Result<std::optional<TextBook::Chapter>> TextBook::lastChapter(const Progress &progress) const
{
    TextBook reading = *this;
    qint64 end = m_size;   // the lines looked at end here
    bool endIsLine = true; // `end` is a line's start (or the file's end), not inside a long line
    for (int n = 0; n < LastChapterBlocks && end > m_mark; ++n) {
        const qint64 from = aligned(end - BlockBytes);
        Result<QByteArray> read = readKept(from, end - from);
        if (!read)
            return read.failure();
        const QByteArray &block = *read;
        if (n == 0 && !m_markChose && m_encoding == exchange::TextEncoding::Utf8) {
            // The encoding is told by the first block until a scan has seen all; the end may say otherwise.
            const qsizetype start = from > m_mark ? block.indexOf('\n') + 1 : 0;
            exchange::TextDecoder utf8(exchange::TextEncoding::Utf8);
            QString scratch;
            utf8.decode(QByteArrayView(block).sliced(start), true, scratch);
            if (utf8.hasError())
                reading.m_encoding = exchange::TextEncoding::Gb18030;
        }
        std::optional<Chapter> found;
        qint64 firstLine = -1; // where the first whole line of the block starts
        // A line end is a unit of its own in every encoding read here: never part of a character,
        // so the line after it starts on a character whatever came before. In UTF-16 the block's
        // start is a unit's, and the line ends are found in the decoded text.
        const bool wide = reading.wide();
        const QString text = wide ? reading.decode(block) : QString();
        const qsizetype length = wide ? text.size() : block.size();
        const auto lineEndFrom = [&](qsizetype at) {
            return wide ? text.indexOf(u'\n', at) : block.indexOf('\n', at);
        };
        qsizetype lineStart = 0;
        if (from > m_mark) {
            const qsizetype lineEnd = lineEndFrom(0);
            lineStart = lineEnd < 0 ? -1 : lineEnd + 1;
        }
        if (lineStart >= 0)
            firstLine = from + lineStart * (wide ? 2 : 1);
        while (lineStart >= 0 && lineStart < length) {
            qsizetype lineEnd = lineEndFrom(lineStart);
            if (lineEnd < 0) {
                if (!endIsLine)
                    break; // the start of a line longer than a block: no heading
                lineEnd = length;
            }
            if (wide) {
                const QString line = text.mid(lineStart, lineEnd - lineStart);
                if (isHeading(line))
                    found = Chapter{line.trimmed(), from + lineStart * 2};
            } else {
                const QString title =
                    reading.narrowHeading(QByteArrayView(block).sliced(lineStart, lineEnd - lineStart));
                if (!title.isEmpty())
                    found = Chapter{title, from + lineStart};
            }
            lineStart = lineEnd + 1;
        }
        if (found)
            return found;
        if (progress && !progress(m_size - from))
            return Failure::cancelled(QStringLiteral("已取消"));
        // The next block ends where this one's first whole line starts; with no line end in it at
        // all, the block lies inside one long line.
        endIsLine = firstLine >= 0;
        end = firstLine >= 0 ? firstLine : from;
    }
    return std::optional<Chapter>();
}

Result<TextBook::Scan> TextBook::scan(const Progress &progress, const Found &found) const
{
    Result<std::unique_ptr<QIODevice>> opened = openDevice();
    if (!opened)
        return opened.failure();
    QIODevice &device = **opened;
    Scan result;
    result.encoding = m_encoding;
    // Without a mark, UTF-8 is checked along the way; the first byte that is not starts the pass
    // over in GB18030.
    for (int pass = 0; pass < 2; ++pass) {
        TextBook reading = *this;
        reading.m_encoding = result.encoding;
        const bool checkUtf8 = !m_markChose && result.encoding == exchange::TextEncoding::Utf8;
        exchange::TextDecoder utf8(exchange::TextEncoding::Utf8);
        result.chapters.clear();
        qint64 at = m_mark;
        QByteArray carry;           // the start of a line cut by the block's end
        bool skipLineStart = false; // the line at the block's start began too long ago for a heading
        bool restart = false;
        int blocks = 0;
        while (at < m_size && !restart) {
            Result<QByteArray> read = readAt(device, at, BlockBytes);
            if (!read)
                return read.failure();
            if (read->isEmpty())
                break;
            const qint64 blockStart = at - carry.size();
            at += read->size();
            const bool last = at >= m_size;
            if (checkUtf8) {
                QString scratch;
                utf8.decode(*read, last, scratch);
                if (utf8.hasError()) {
                    result.encoding = exchange::TextEncoding::Gb18030;
                    restart = true;
                    break;
                }
            }
            const QByteArray block = carry + *read;
            carry.clear();
            if (reading.wide()) {
                // Two bytes a unit: a hit's place in the text gives its byte at once.
                const qsizetype usable = last ? block.size() : block.size() - block.size() % 2;
                const QString text = reading.decode(QByteArrayView(block).first(usable));
                qsizetype lineStart = 0;
                while (lineStart < text.size()) {
                    qsizetype lineEnd = text.indexOf(u'\n', lineStart);
                    if (lineEnd < 0 && !last) {
                        carry = block.mid(lineStart * 2);
                        break;
                    }
                    if (lineEnd < 0)
                        lineEnd = text.size();
                    const QString line = text.mid(lineStart, lineEnd - lineStart);
                    if (isHeading(line))
                        result.chapters.append({line.trimmed(), blockStart + lineStart * 2});
                    lineStart = lineEnd + 1;
                }
            } else {
                const char *data = block.constData();
                qsizetype lineStart = 0;
                while (lineStart < block.size()) {
                    const void *found = std::memchr(data + lineStart, '\n', size_t(block.size() - lineStart));
                    qsizetype lineEnd = found ? static_cast<const char *>(found) - data : -1;
                    if (skipLineStart) {
                        skipLineStart = lineEnd < 0;
                        if (lineEnd < 0)
                            break;
                        lineStart = lineEnd + 1;
                        continue;
                    }
                    if (lineEnd < 0 && !last) {
                        carry = block.mid(lineStart);
                        if (carry.size() > LongestHeadingBytes) { // too long for a heading
                            carry.clear();
                            skipLineStart = true;
                        }
                        break;
                    }
                    if (lineEnd < 0)
                        lineEnd = block.size();
                    const QString title =
                        reading.narrowHeading(QByteArrayView(data + lineStart, lineEnd - lineStart));
                    if (!title.isEmpty())
                        result.chapters.append({title, blockStart + lineStart});
                    lineStart = lineEnd + 1;
                }
            }
            if (progress && !progress(at))
                return Failure::cancelled(QStringLiteral("已取消"));
            if (found && ++blocks % FoundEveryBlocks == 0 && !last)
                found(result.chapters);
        }
        if (!restart)
            break;
    }
    return result;
}

Result<std::optional<qint64>> TextBook::find(const QString &needle, qint64 from,
                                             const Progress &progress) const
{
    if (needle.isEmpty())
        return std::optional<qint64>();
    Result<std::unique_ptr<QIODevice>> opened = openDevice();
    if (!opened)
        return opened.failure();
    QIODevice &device = **opened;
    const bool big = m_encoding == exchange::TextEncoding::Utf16BE;
    qint64 at = aligned(from);
    while (at < m_size) {
        Result<QByteArray> read = readAt(device, at, BlockBytes);
        if (!read)
            return read.failure();
        if (read->isEmpty())
            break;
        QByteArray &block = *read;
        // Blocks end at a line's end, so that a hit never spans two of them.
        if (at + block.size() < m_size) {
            const qsizetype end = lastLineEnd(block, 0, block.size(), wide(), big);
            if (end > 0)
                block.truncate(end);
            else
                block.truncate(characterStart(block, block.size() - 1, m_encoding));
        }
        const QString text = decode(block);
        const qsizetype hit = text.indexOf(needle, 0, Qt::CaseInsensitive);
        if (hit >= 0) {
            const qsizetype lineStart = text.lastIndexOf(u'\n', hit) + 1;
            if (wide())
                return std::optional<qint64>(at + lineStart * 2);
            // Each line end is one byte, so the line is found by counting them.
            const qsizetype lines = text.first(lineStart).count(u'\n');
            qsizetype byte = 0;
            for (qsizetype n = 0; n < lines; ++n)
                byte = block.indexOf('\n', byte) + 1;
            return std::optional<qint64>(at + byte);
        }
        if (block.isEmpty())
            break;
        at += block.size();
        if (progress && !progress(at))
            return Failure::cancelled(QStringLiteral("已取消"));
    }
    return std::optional<qint64>();
}

} // namespace reader
