/*
 * Extracts searchable text for the index in a child process of its own. text() takes the
 * descriptor, picks the kind with readingKind and sends a Text request carrying the character
 * limit. In the child, serveText runs streamTextHere, whose readers push pieces into a TextSink.
 * Each piece goes out as a FramePart frame, and a FrameLast frame closes with magic, an ok flag
 * and a message. The parent appends parts up to maxChars and turns a timeout, a broken child or a
 * limit cut into a partial result whose `cut` says why. The limits are shared under limitsMutex.
 */
#include "ebooks/EbookText.h"
#include "ebooks/ChildRequest.h"
#include "ebooks/ChildServer.h"
#include "ebooks/DjvuFile.h"
#include "ebooks/EbookFile.h"
#include "ebooks/EbookFormat.h"
#include "ebooks/EpubPackage.h"
#include "ebooks/Fb2File.h"
#include "ebooks/MobiFile.h"
#include "ebooks/PdfFile.h"
#include "exchange/CsvText.h"
#include "exchange/TextDecoder.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ebooks {
namespace {

// One chapter at a time, each refused above the part limit: memory follows the text kept, not the
// size of the book.
Result<void> epubText(Result<EpubPackage> package, const TextSink &sink)
{
    if (!package)
        return Failure(package.error());
    // A false return from the sink, such as the limit being reached, stops the reading after the
    // current chapter.
    for (const QString &part : package->textParts()) {
        Result<QByteArray> chapter = package->read(part);
        if (!chapter)
            continue; // a missing or oversized chapter leaves the others readable
        if (!sink(xhtmlText(*chapter) + u'\n'))
            break;
    }
    return {};
}

QString noText() { return QStringLiteral("这种文件没有可检索的文字"); }

// A reader that gives its text in one piece hands it on as one.
Result<void> whole(const Result<QString> &text, const TextSink &sink)
{
    if (!text)
        return Failure(text.error());
    // Empty text sends nothing, so the sink never sees an empty piece.
    if (!text->isEmpty())
        sink(*text);
    return {};
}

Failure unreadable(const QIODevice &device)
{
    return Failure(QStringLiteral("无法读取文件（%1）").arg(device.errorString()));
}

bool isBlock(QStringView name)
{
    // Compared lower-cased, so <P> and <BR> also break lines.
    static const QStringList blocks{"p",  "div", "br", "li", "h1", "h2",    "h3",      "h4",
                                    "h5", "h6",  "tr", "td", "th", "title", "section", "blockquote"};
    return blocks.contains(name.toString().toLower());
}

} // namespace

QString xhtmlText(const QByteArray &xhtml)
{
    QString out;
    QXmlStreamReader xml(xhtml);
    // A depth counter: in <head><title>x</title></head> it runs 1, 2, 1, 0, so the title's text is
    // skipped and no line break is added for it.
    int skipped = 0; // depth inside head, script or style
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (skipped || xml.name() == u"head" || xml.name() == u"script" || xml.name() == u"style")
                ++skipped;
            else if (isBlock(xml.name()))
                out += u'\n';
            break;
        case QXmlStreamReader::EndElement:
            if (skipped)
                --skipped;
            break;
        case QXmlStreamReader::Characters:
            if (!skipped)
                out += xml.text();
            break;
        default:
            break;
        }
    }
    // A document that is merely cut short keeps what was read. E.g. "<p>a&nbsp;b</p>" stops at the
    // undeclared entity, and the fallback gives " a&nbsp;b ", the entity left as written.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
        // Not well-formed (HTML written as XHTML, undeclared entities): the text between the tags.
        static const QRegularExpression hidden(QStringLiteral("<(script|style|head)\\b.*?</\\1>"),
                                               QRegularExpression::DotMatchesEverythingOption |
                                                   QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        out = QString::fromUtf8(xhtml);
        out.replace(hidden, QStringLiteral(" "));
        out.replace(tag, QStringLiteral(" "));
    }
    return out;
}

namespace {

Result<void> plainTextBlocks(QIODevice &device, qint64 blockBytes, const TextSink &sink)
{
    // Zero or negative block sizes become 4, so every read asks for at least 4 bytes.
    blockBytes = std::max<qint64>(blockBytes, 4);
    QByteArray block;
    const auto readBlock = [&] {
        block.resize(qsizetype(blockBytes));
        const qint64 n = device.read(block.data(), blockBytes);
        // A read error (-1) leaves an empty block and returns false; the end of file also gives an
        // empty block but returns true, and the loops take that as the last block.
        block.resize(qsizetype(std::max<qint64>(n, 0)));
        return n >= 0;
    };
    if (!device.reset())
        return unreadable(device);
    const QByteArray head = device.peek(4);
    int mark = 0;
    bool validUtf8 = true;
    // Only when the guess that does not presume UTF-8 is GB18030 is the whole file checked; the
    // second encodingOf call then decides with that answer.
    if (exchange::encodingOf(head, false, mark) == exchange::TextEncoding::Gb18030) {
        // Without a byte-order mark only the whole file says whether it is UTF-8: one pass that
        // keeps nothing, stopping at the first byte that is not.
        exchange::TextDecoder utf8(exchange::TextEncoding::Utf8);
        QString scratch;
        for (bool last = false; !last && !utf8.hasError();) {
            if (!readBlock())
                return unreadable(device);
            last = block.isEmpty();
            // Cleared for each block, so the check holds no more than one block's text.
            scratch.clear();
            utf8.decode(block, last, scratch);
        }
        validUtf8 = !utf8.hasError();
        if (!device.reset())
            return unreadable(device);
    }
    exchange::TextDecoder decoder(exchange::encodingOf(head, validUtf8, mark));
    // The byte-order mark reported by encodingOf is skipped, so it does not reach the text.
    if (mark > 0 && device.skip(mark) != mark)
        return unreadable(device);
    QString text;
    for (bool last = false; !last;) {
        if (!readBlock())
            return unreadable(device);
        last = block.isEmpty();
        text.clear();
        decoder.decode(block, last, text);
        // Pieces go to the sink as they decode; a false return stops the reading but is not a
        // failure.
        if (!text.isEmpty() && !sink(text))
            break;
    }
    return {};
}

} // namespace

Result<QString> plainText(QIODevice &device, qint64 blockBytes)
{
    QString text;
    const Result<void> read = plainTextBlocks(device, blockBytes, [&](const QString &block) {
        text += block;
        // The sink stops once the text passes MaxTextChars, and the truncate below cuts the
        // overshoot of the last block.
        return text.size() <= MaxTextChars;
    });
    if (!read)
        return Failure(read.error());
    text.truncate(MaxTextChars);
    return text;
}

Result<void> streamTextHere(std::unique_ptr<QIODevice> device, Kind kind, const TextSink &sink)
{
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly))
        return unreadable(*device);
    switch (kind) {
    case Kind::Pdf:
        return pdf::streamText(*device, sink);
    case Kind::Epub:
        return epubText(EpubPackage::openDevice(std::move(device)), sink);
    case Kind::Text:
        // Text is the one kind streamed block by block from the device; the others hand over a
        // whole result or a chapter at a time.
        return plainTextBlocks(*device, TextBlockBytes, sink);
    case Kind::Mobi: {
        // libmobi takes a whole document, so its size is bounded first.
        if (device->size() > mobi::MaxMobiBytes)
            return Failure(QStringLiteral("MOBI 文件太大"));
        return whole(mobi::textOf(device->readAll()), sink);
    }
    case Kind::Djvu:
        return whole(djvu::text(*device), sink);
    case Kind::Fb2:
        return whole(fb2::text(*device), sink);
    case Kind::Other:
        break;
    }
    return Failure(noText());
}

bool serveText(int out, int fd, Kind kind, qsizetype maxChars)
{
    auto file = std::make_unique<QFile>();
    lseek(fd, 0, SEEK_SET); // a file handed over a second time starts again
    // AutoCloseHandle only takes effect once the open succeeds, so on failure the descriptor is
    // closed here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        close(fd);
    qsizetype kept = 0;
    bool full = false;
    bool lost = false; // the parent went
    const TextSink sink = [&](const QString &piece) {
        // E.g. maxChars 100, kept 95 and a piece of 20 characters: 5 are sent, kept becomes 100,
        // full is set and the sink returns false.
        const QString part = piece.left(maxChars - kept);
        kept += part.size();
        if (!part.isEmpty() && !writeFrame(out, part.toUtf8(), FramePart)) {
            lost = true;
            return false;
        }
        full = kept >= maxChars;
        return !full;
    };
    const Result<void> read = file->isOpen() ? streamTextHere(std::move(file), kind, sink)
                                             : Result<void>(Failure(QStringLiteral("无法读取文件")));
    // The parent cannot be reached, so no last frame is written and the child's loop ends.
    if (lost)
        return false;
    QByteArray last;
    QDataStream stream(&last, QIODevice::WriteOnly);
    // Magic and the ok flag, then the error, a note that the text was cut at maxChars, or an empty
    // string.
    stream << ChildRequestMagic << read.ok();
    if (!read)
        stream << read.error();
    else if (full)
        stream << QStringLiteral("文字超过 %1 字，只收录了前 %1 字").arg(maxChars);
    else
        stream << QString();
    return writeFrame(out, last, FrameLast);
}

namespace {

ChildServer &textChild()
{
    // A child of its own: a long book being indexed does not hold up the covers.
    static ChildServer server(childArguments());
    return server;
}

QMutex limitsMutex;
TextLimits textLimits;

TextLimits limits()
{
    QMutexLocker locker(&limitsMutex);
    return textLimits;
}

} // namespace

void setTextLimits(const TextLimits &limits)
{
    QMutexLocker locker(&limitsMutex);
    textLimits = limits;
    // E.g. 0 becomes 1, and anything above MaxTextChars becomes MaxTextChars.
    textLimits.maxChars = std::clamp<qsizetype>(textLimits.maxChars, 1, MaxTextChars);
}

qint64 textChildProcessId() { return textChild().processId(); }

Result<Text> text(int fd, const QString &fileName, const std::function<bool()> &stopped)
{
    const Kind kind = readingKind(fd, fileName);
    // Other is refused without asking any child; plain text reaches here only under a text name.
    if (kind == Kind::Other)
        return Failure(noText());
    // Copied once, so a setTextLimits call during the read does not change this request.
    const TextLimits limit = limits();
    QByteArray request;
    {
        QDataStream stream(&request, QIODevice::WriteOnly);
        stream << ChildRequestMagic << quint8(ChildRequest::Text) << quint8(kind) << qint64(limit.maxChars);
    }
    Text result;
    ChildServer::Exchange exchange;
    exchange.fd = fd;
    exchange.stopped = stopped;
    // Parts arrive as UTF-8; appending stops once the body reaches the limit, and the truncate
    // after ask cuts the overshoot of the last part.
    exchange.part = [&](const QByteArray &part) {
        if (result.body.size() < limit.maxChars)
            result.body += QString::fromUtf8(part);
    };
    const ChildServer::Answer answer = textChild().ask(childProgram(), request, limit.timeoutMs, exchange);
    result.body.truncate(limit.maxChars);
    using Status = ChildServer::Answer::Status;
    switch (answer.status) {
    case Status::Stopped:
        return Failure::cancelled(QStringLiteral("读取文字已停止"));
    case Status::NotStarted:
        return Failure(QStringLiteral("无法读取文字（%1）").arg(answer.reason));
    // A timeout or a broken child still yields the text that arrived, with a note in `cut` instead
    // of a failure.
    case Status::TimedOut:
        result.cut = QStringLiteral("读取文字超过 %1 秒，只收录了已读出的部分").arg(limit.timeoutMs / 1000.0);
        return result;
    case Status::Broken:
        result.cut = QStringLiteral("读取文字时出错或超出内存、处理器时间的限制，只收录了已读出的部分");
        return result;
    case Status::Ok:
        break;
    }
    QDataStream stream(answer.bytes);
    quint32 magic = 0;
    bool ok = false;
    QString said;
    stream >> magic >> ok >> said;
    if (magic != ChildRequestMagic || stream.status() != QDataStream::Ok) {
        result.cut = QStringLiteral("读取文字时出错，只收录了已读出的部分");
        return result;
    }
    // A failure after some text has arrived keeps that text, with the error as the note in `cut`;
    // only a failure with nothing received is a Failure.
    if (!ok && result.body.isEmpty())
        return Failure(said);
    // On success `said` is empty or the note that the limit cut the text.
    result.cut = said;
    return result;
}

Result<Text> text(const QString &path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure(QStringLiteral("无法读取文件（%1）").arg(QString::fromLocal8Bit(strerror(errno))));
    // The name serves only to weigh the kind; the reading goes through the descriptor.
    Result<Text> result = text(fd, QFileInfo(path).fileName());
    close(fd);
    return result;
}

} // namespace ebooks
