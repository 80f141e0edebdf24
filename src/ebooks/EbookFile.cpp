#include "ebooks/EbookFile.h"

namespace ebooks {

Kind kindOf(const QString &fileName)
{
    const QString name = fileName.trimmed().toLower();
    if (name.endsWith(QLatin1String(".pdf")))
        return Kind::Pdf;
    if (name.endsWith(QLatin1String(".epub")))
        return Kind::Epub;
    if (name.endsWith(QLatin1String(".txt")))
        return Kind::Text;
    return Kind::Other;
}

} // namespace ebooks
