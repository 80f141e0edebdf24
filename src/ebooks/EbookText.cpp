#include "ebooks/EbookText.h"
#include "ebooks/EbookFile.h"
#include "ebooks/EpubPackage.h"
#include "ebooks/PdfFile.h"
#include "exchange/CsvText.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace ebooks {
namespace {

// The largest file read whole for its text: the largest attachment the database takes.
constexpr qint64 MaxFileBytes = 999'000'000;

Result<QString> epubText(const QByteArray &bytes)
{
    Result<EpubPackage> package = EpubPackage::openBytes(bytes);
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

Result<QString> textOf(const QByteArray &bytes, const QString &fileName)
{
    switch (kindOf(fileName)) {
    case Kind::Pdf:
        return pdf::text(bytes);
    case Kind::Epub:
        return epubText(bytes);
    case Kind::Text: {
        QString text = exchange::decodeText(bytes.left(MaxTextChars * 4));
        text.truncate(MaxTextChars);
        return text;
    }
    case Kind::Other:
        break;
    }
    return Failure(QStringLiteral("这种文件没有可检索的文字"));
}

Result<QString> text(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure(QStringLiteral("无法读取文件（%1）").arg(file.errorString()));
    if (file.size() > MaxFileBytes)
        return Failure(QStringLiteral("文件太大"));
    return textOf(file.readAll(), path);
}

} // namespace ebooks
