/*
 * Decides a file's Kind from its first FormatHeadBytes bytes. detect tries the binary signatures
 * first, then an FB2 root element, then a text test. The public functions feed it a head taken
 * from a path, a device or a descriptor, and bookFormat and readingKind then weigh its answer
 * against the ending kindOf finds in the name. `cut` tells the byte checks whether the head
 * stopped short of the file's end, so a character split there is not held against it.
 */
#include "ebooks/EbookFormat.h"
#include "exchange/CsvText.h"

#include <QFile>
#include <QXmlStreamReader>
#include <cerrno>
#include <unistd.h>

namespace ebooks {
namespace {

bool isFictionBook(const QByteArray &head)
{
    // Only the first start element counts: a prolog, comments or a doctype before it are passed
    // over, and malformed input before any element gives false.
    QXmlStreamReader xml(head);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            return xml.name() == u"FictionBook";
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return false;
}

// A zip whose first member is "mimetype" saying application/epub+zip (stored as it should be; one
// written compressed is taken on its name), or one that holds the container document of an EPUB.
bool isEpub(const QByteArray &head)
{
    if (!head.startsWith("PK\x03\x04"))
        return false;
    // A zip local header has a 30-byte fixed part, so the first member's name begins at offset 30;
    // bytes 8 and 9 hold the compression method, zero when the member is stored.
    if (head.mid(30, 8) == "mimetype") {
        const bool stored = head.mid(8, 2) == QByteArray(2, '\0');
        return !stored || head.left(200).contains("application/epub+zip");
    }
    return head.contains("META-INF/container.xml");
}

bool looksLikeXml(const QByteArray &head)
{
    // A UTF-8 byte-order mark and leading blanks are passed over; an empty or all-blank head is
    // not XML.
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    return i < head.size() && head[i] == '<';
}

// Control characters other than tab, line breaks, form feed and the old end-of-file mark do not
// occur in text; they do in every binary format.
bool hasBinaryBytes(const QByteArray &head)
{
    for (const char c : head) {
        const auto byte = uchar(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' && byte != 0x1a)
            return true;
        if (byte == 0x7f)
            return true;
    }
    return false;
}

// The byte structure of GB18030 (one, two or four bytes); `cut` allows the last character to be
// incomplete where the head ends inside a file.
bool isGb18030(const QByteArray &bytes, bool cut)
{
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const auto b = uchar(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b == 0x80 || b == 0xff)
            return false;
        // A lead byte at the very end is accepted only when the head was cut from a longer file.
        if (i + 1 >= n)
            return cut;
        const auto b2 = uchar(bytes[i + 1]);
        // The two-byte form has a second byte of 0x40-0x7e or 0x80-0xfe; a digit 0x30-0x39 there
        // starts the four-byte form instead, e.g. 81 30 81 30.
        if ((b2 >= 0x40 && b2 <= 0x7e) || (b2 >= 0x80 && b2 <= 0xfe)) {
            i += 2;
            continue;
        }
        if (b2 < 0x30 || b2 > 0x39)
            return false;
        if (i + 3 >= n)
            return cut;
        const auto b3 = uchar(bytes[i + 2]);
        const auto b4 = uchar(bytes[i + 3]);
        if (b3 < 0x81 || b3 > 0xfe || b4 < 0x30 || b4 > 0x39)
            return false;
        i += 4;
    }
    return true;
}

bool isUtf8(const QByteArray &bytes, bool cut)
{
    if (exchange::isValidUtf8(bytes))
        return true;
    // A character cut by the head's end is up to three bytes.
    for (qsizetype drop = 1; cut && drop <= 3 && drop < bytes.size(); ++drop)
        if (exchange::isValidUtf8(QByteArrayView(bytes).chopped(drop)))
            return true;
    return false;
}

bool isText(const QByteArray &head, bool cut)
{
    // Checked before the binary test, because UTF-16 text holds zero bytes that hasBinaryBytes
    // would reject.
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return true; // UTF-16 with its byte-order mark
    if (head.isEmpty() || hasBinaryBytes(head))
        return false;
    return isUtf8(head, cut) || isGb18030(head, cut);
}

Kind detect(const QByteArray &head, bool cut)
{
    // The signatures come before the text test, and FB2 before it too, since an FB2 file is valid
    // UTF-8 text as well.
    if (head.left(1024).contains("%PDF-"))
        return Kind::Pdf;
    if (isEpub(head))
        return Kind::Epub;
    if (head.mid(60, 8) == "BOOKMOBI")
        return Kind::Mobi;
    if (head.startsWith("AT&TFORM"))
        return Kind::Djvu;
    if (looksLikeXml(head) && isFictionBook(head))
        return Kind::Fb2;
    if (isText(head, cut))
        return Kind::Text;
    return Kind::Other;
}

} // namespace

// A head shorter than FormatHeadBytes is the whole file, so nothing in it is cut.
Kind detectFormatOfHead(const QByteArray &head) { return detect(head, head.size() >= FormatHeadBytes); }

Kind detectFormat(QIODevice &device)
{
    const QByteArray head = device.peek(FormatHeadBytes);
    return detect(head, head.size() >= FormatHeadBytes);
}

Kind detectFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::Other;
    return detectFormat(file);
}

Kind bookFormat(const QByteArray &head, const QString &fileName)
{
    const Kind kind = detectFormatOfHead(head);
    const Kind named = kindOf(fileName);
    // E.g. a valid UTF-8 "notes.md" gives Other, while a "book.txt" that holds a PDF stays Pdf,
    // because only the Text result is weighed against the name here.
    if (kind == Kind::Text)
        return named == Kind::Text ? Kind::Text : Kind::Other;
    // A zip that isEpub rejected, e.g. one with a damaged first member, is trusted on its .epub
    // name.
    if (kind == Kind::Other && named == Kind::Epub && head.startsWith("PK\x03\x04"))
        return Kind::Epub;
    return kind;
}

Kind bookFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::Other;
    return bookFormat(file.peek(FormatHeadBytes), path);
}

bool hasEbookSuffix(const QString &fileName) { return kindOf(fileName) != Kind::Other; }

Kind readingKind(const QByteArray &head, const QString &fileName)
{
    const Kind kind = detectFormatOfHead(head);
    // E.g. a "book.pdf" whose head matches nothing is read as Pdf, so the PDF reader fails with
    // its own reason; a text file named "x.md" gives Other.
    return kind == Kind::Other || kind == Kind::Text ? kindOf(fileName) : kind;
}

Kind readingKind(const QString &path)
{
    QFile file(path);
    return readingKind(file.open(QIODevice::ReadOnly) ? file.peek(FormatHeadBytes) : QByteArray(), path);
}

Kind readingKind(int fd, const QString &fileName)
{
    // pread reads at explicit offsets and leaves the descriptor's position untouched; EINTR
    // retries, while an error or the end of file stops with what was got so far.
    QByteArray head(FormatHeadBytes, Qt::Uninitialized);
    qint64 got = 0;
    while (got < head.size()) {
        const ssize_t n = pread(fd, head.data() + got, size_t(head.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    head.truncate(qsizetype(got));
    return readingKind(head, fileName);
}

} // namespace ebooks
