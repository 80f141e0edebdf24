#include "ebooks/EbookFile.h"

namespace ebooks {

Kind kindOf(const QString &fileName)
{
    const QString name = fileName.trimmed().toLower();
    const auto endsWith = [&name](const char *ending) { return name.endsWith(QLatin1String(ending)); };
    if (endsWith(".pdf"))
        return Kind::Pdf;
    if (endsWith(".epub"))
        return Kind::Epub;
    if (endsWith(".txt"))
        return Kind::Text;
    if (endsWith(".mobi") || endsWith(".azw3") || endsWith(".azw"))
        return Kind::Mobi;
    if (endsWith(".djvu") || endsWith(".djv"))
        return Kind::Djvu;
    if (endsWith(".fb2"))
        return Kind::Fb2;
    return Kind::Other;
}

} // namespace ebooks
