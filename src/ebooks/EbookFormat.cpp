#include "ebooks/EbookFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace ebooks {
namespace {

bool isZipEpub(const QByteArray &head, const QString &fileName)
{
    // A zip whose first entry is "mimetype" (at 30), as the format asks; some writers compress
    // it, so its content is not required. A zip named ".epub" with the entry elsewhere counts too.
    return head.startsWith("PK\x03\x04") &&
           (head.mid(30, 8) == "mimetype" || fileName.trimmed().toLower().endsWith(QLatin1String(".epub")));
}

bool isFictionBook(const QByteArray &head)
{
    // The first element after the prolog, comments and processing instructions.
    static const QRegularExpression root(
        QStringLiteral(R"(^\s*(?:<\?[^>]*\?>\s*|<!--.*?-->\s*|<!DOCTYPE[^>]*>\s*)*<([A-Za-z_][\w.:-]*))"),
        QRegularExpression::DotMatchesEverythingOption);
    QByteArray bytes = head;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QRegularExpressionMatch match = root.match(QString::fromLatin1(bytes));
    if (!match.hasMatch())
        return false;
    const QString name = match.captured(1);
    return name == QLatin1String("FictionBook") || name.endsWith(QLatin1String(":FictionBook"));
}

} // namespace

Format detectFormat(const QByteArray &head, const QString &fileName)
{
    if (head.left(1024).contains("%PDF-"))
        return Format::Pdf;
    if (isZipEpub(head, fileName))
        return Format::Epub;
    if (head.mid(60, 8) == "BOOKMOBI")
        return Format::Mobi;
    if (head.startsWith("AT&TFORM"))
        return Format::Djvu;
    if (isFictionBook(head))
        return Format::Fb2;
    if (fileName.trimmed().toLower().endsWith(QLatin1String(".txt")) && !head.contains('\0'))
        return Format::Text;
    return Format::Unknown;
}

Format detectFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Format::Unknown;
    return detectFormat(file.read(FormatHeadBytes), QFileInfo(path).fileName());
}

bool hasEbookSuffix(const QString &fileName)
{
    static const QStringList suffixes{QStringLiteral("pdf"),  QStringLiteral("epub"), QStringLiteral("txt"),
                                      QStringLiteral("mobi"), QStringLiteral("azw3"), QStringLiteral("azw"),
                                      QStringLiteral("djvu"), QStringLiteral("djv"),  QStringLiteral("fb2")};
    return suffixes.contains(QFileInfo(fileName).suffix().toLower());
}

QString suffixOf(Format format)
{
    switch (format) {
    case Format::Pdf:
        return QStringLiteral("pdf");
    case Format::Epub:
        return QStringLiteral("epub");
    case Format::Text:
        return QStringLiteral("txt");
    case Format::Mobi:
        return QStringLiteral("mobi");
    case Format::Djvu:
        return QStringLiteral("djvu");
    case Format::Fb2:
        return QStringLiteral("fb2");
    case Format::Unknown:
        break;
    }
    return {};
}

} // namespace ebooks
