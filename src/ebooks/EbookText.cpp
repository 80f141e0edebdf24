#include "ebooks/EbookText.h"
#include "ebooks/DjvuFile.h"
#include "ebooks/EbookFile.h"
#include "ebooks/EpubPackage.h"
#include "ebooks/Fb2File.h"
#include "ebooks/MobiFile.h"
#include "ebooks/PdfFile.h"
#include "exchange/CsvText.h"
#include "exchange/TextDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>

namespace ebooks {
namespace {

// The largest file looked at for its text: the largest attachment the database takes.
constexpr qint64 MaxFileBytes = 999'000'000;

// One chapter at a time, each refused above the part limit: memory follows the text kept, not the
// size of the book.
Result<QString> epubText(Result<EpubPackage> package)
{
    if (!package)
        return Failure(package.error());
    QString all;
    for (const QString &part : package->textParts()) {
        if (all.size() >= MaxTextChars)
            break;
        Result<QByteArray> chapter = package->read(part);
        if (!chapter)
            continue; // a missing or oversized chapter leaves the others readable
        all += xhtmlText(*chapter);
        all += u'\n';
    }
    all.truncate(MaxTextChars);
    return all;
}

Failure unreadable(const QIODevice &device)
{
    return Failure(QStringLiteral("无法读取文件（%1）").arg(device.errorString()));
}

bool isBlock(QStringView name)
{
    static const QStringList blocks{"p",  "div", "br", "li", "h1", "h2",    "h3",      "h4",
                                    "h5", "h6",  "tr", "td", "th", "title", "section", "blockquote"};
    return blocks.contains(name.toString().toLower());
}

} // namespace

QString xhtmlText(const QByteArray &xhtml)
{
    QString out;
    QXmlStreamReader xml(xhtml);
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

Result<QString> plainText(QIODevice &device, qint64 blockBytes)
{
    blockBytes = std::max<qint64>(blockBytes, 4);
    QByteArray block;
    const auto readBlock = [&] {
        block.resize(qsizetype(blockBytes));
        const qint64 n = device.read(block.data(), blockBytes);
        block.resize(qsizetype(std::max<qint64>(n, 0)));
        return n >= 0;
    };
    if (!device.reset())
        return unreadable(device);
    const QByteArray head = device.peek(4);
    int mark = 0;
    bool validUtf8 = true;
    if (exchange::encodingOf(head, false, mark) == exchange::TextEncoding::Gb18030) {
        // Without a byte-order mark only the whole file says whether it is UTF-8: one pass that
        // keeps nothing, stopping at the first byte that is not.
        exchange::TextDecoder utf8(exchange::TextEncoding::Utf8);
        QString scratch;
        for (bool last = false; !last && !utf8.hasError();) {
            if (!readBlock())
                return unreadable(device);
            last = block.isEmpty();
            scratch.clear();
            utf8.decode(block, last, scratch);
        }
        validUtf8 = !utf8.hasError();
        if (!device.reset())
            return unreadable(device);
    }
    exchange::TextDecoder decoder(exchange::encodingOf(head, validUtf8, mark));
    if (mark > 0 && device.skip(mark) != mark)
        return unreadable(device);
    QString text;
    for (bool last = false; !last && text.size() <= MaxTextChars;) {
        if (!readBlock())
            return unreadable(device);
        last = block.isEmpty();
        decoder.decode(block, last, text);
    }
    text.truncate(MaxTextChars);
    return text;
}

Result<QString> textOf(const QByteArray &bytes, const QString &fileName)
{
    if (kindOf(fileName) == Kind::Pdf)
        return pdf::text(bytes);
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    return textOf(std::move(buffer), fileName);
}

Result<QString> textOf(std::unique_ptr<QIODevice> device, const QString &fileName)
{
    switch (kindOf(fileName)) {
    case Kind::Pdf:
        if (!device->open(QIODevice::ReadOnly))
            return unreadable(*device);
        return pdf::text(device->readAll());
    case Kind::Epub:
        return epubText(EpubPackage::openDevice(std::move(device)));
    case Kind::Text:
        if (!device->open(QIODevice::ReadOnly))
            return unreadable(*device);
        return plainText(*device);
    case Kind::Mobi:
        if (!device->open(QIODevice::ReadOnly))
            return unreadable(*device);
        if (device->size() > mobi::MaxMobiBytes)
            return Failure(QStringLiteral("MOBI 文件太大"));
        return mobi::textOf(device->readAll());
    case Kind::Djvu:
        return djvu::text(*device);
    case Kind::Fb2:
        if (!device->open(QIODevice::ReadOnly))
            return unreadable(*device);
        return fb2::text(*device);
    case Kind::Other:
        break;
    }
    return Failure(QStringLiteral("这种文件没有可检索的文字"));
}

Result<QString> text(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file);
    if (file.size() > MaxFileBytes)
        return Failure(QStringLiteral("文件太大"));
    // Each kind is read from the file as it needs it, never whole.
    switch (kindOf(path)) {
    case Kind::Pdf:
        file.close();
        return pdf::textOfFile(path);
    case Kind::Epub:
        file.close();
        return epubText(EpubPackage::open(path));
    case Kind::Text:
        return plainText(file);
    case Kind::Mobi:
        file.close();
        return mobi::text(path);
    case Kind::Djvu:
        file.close();
        return djvu::text(path);
    case Kind::Fb2:
        return fb2::text(file);
    case Kind::Other:
        break;
    }
    return Failure(QStringLiteral("这种文件没有可检索的文字"));
}

} // namespace ebooks
