#pragma once
#include "exchange/TextDecoder.h"
#include "platform/Result.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace reader {

// Makes a device over the book's bytes, not opened yet: each long job opens its own, so that a job
// on one thread never moves the read position of another's.
using DeviceMaker = std::function<std::unique_ptr<QIODevice>()>;

// Called with the bytes gone through so far; returning false stops the job (a cancelled failure).
using Progress = std::function<bool(qint64 done)>;

// A plain text file read in pages of a few kilobytes straight from its device: whatever the
// file's size, only the page shown and the block at hand are in memory. The encoding follows the
// rules of the index: a byte-order mark, else UTF-8 when all of the file is valid UTF-8, else
// GB18030. Until a scan has gone through the whole file, a file without a mark is taken as UTF-8
// when its first block is; the scan corrects that.
class TextBook {
public:
    static constexpr qint64 PageBytes = 6 * 1024;
    static constexpr qint64 BlockBytes = 1024 * 1024;

    static Result<TextBook> open(DeviceMaker maker);
    // A book over text already read out of another format, held in memory (as UTF-8).
    static Result<TextBook> fromText(const QString &text);

    qint64 size() const { return m_size; }
    qint64 firstByte() const { return m_mark; } // after the byte-order mark
    exchange::TextEncoding encoding() const { return m_encoding; }
    void setEncoding(exchange::TextEncoding encoding) { m_encoding = encoding; }

    // The page that starts at byte `start`: its text and the byte where the next one starts. It
    // ends after a line's end where there is one in its second half.
    struct Page {
        qint64 start = 0;
        qint64 end = 0;
        QString text;
    };
    Result<Page> page(qint64 start) const;
    // Where the page before the one at `start` starts.
    Result<qint64> previousStart(qint64 start) const;

    // A chapter heading: a short line such as "第十二章 ……", "第三回 ……" or "Chapter 7 ……".
    struct Chapter {
        QString title;
        qint64 start = 0; // the heading line's first byte
    };
    static bool isHeading(const QString &line);
    // One pass over the whole file: its chapter headings in order, and its encoding by the rules.
    struct Scan {
        QList<Chapter> chapters;
        exchange::TextEncoding encoding;
    };
    // `found`, when given, is called every few blocks with the chapters found so far; when the
    // pass starts over in another encoding, the list starts again.
    using Found = std::function<void(const QList<Chapter> &soFar)>;
    Result<Scan> scan(const Progress &progress = {}, const Found &found = {}) const;
    // The last chapter heading, looked for backward from the file's end through a few blocks at
    // most, so that the end of a long book is reached before a scan has gone through it. None when
    // those blocks hold no heading.
    static constexpr int LastChapterBlocks = 8;
    Result<std::optional<Chapter>> lastChapter(const Progress &progress = {}) const;

    // The start of the line that holds the first hit of `needle` (letter case ignored) at or after
    // byte `from`; none when the rest of the file has none.
    Result<std::optional<qint64>> find(const QString &needle, qint64 from,
                                       const Progress &progress = {}) const;

private:
    TextBook() = default;
    Result<std::unique_ptr<QIODevice>> openDevice() const;
    // Pages and the end's chapter are read through one device kept open: reaching a place far into
    // a stored value walks its chain of pages once, and the device remembers the way.
    Result<QByteArray> readKept(qint64 at, qint64 bytes) const;
    bool wide() const; // UTF-16: two bytes a unit
    qint64 aligned(qint64 byte) const;
    QString decode(QByteArrayView bytes) const;
    // The heading that the line `line` (UTF-8 or GB18030, no line end) is, trimmed; empty when none.
    QString narrowHeading(QByteArrayView line) const;

    struct Kept {
        std::mutex mutex;
        std::unique_ptr<QIODevice> device;
    };
    DeviceMaker m_maker;
    std::shared_ptr<Kept> m_kept = std::make_shared<Kept>(); // shared by the copies
    qint64 m_size = 0;
    int m_mark = 0;
    exchange::TextEncoding m_encoding = exchange::TextEncoding::Utf8;
    bool m_markChose = false; // a byte-order mark chose the encoding: no scan changes it
};

} // namespace reader
