/*
 * Maps a file name's ending to a Kind through one table, and builds from the same table the
 * condition that picks rows by ending, so the two can never disagree on which names count.
 */
#include "ebooks/EbookFile.h"

#include <QStringList>
#include <utility>

namespace ebooks {
namespace {

// The endings of the names of files whose inside is read, by kind.
constexpr std::pair<const char *, Kind> endings[] = {
    {".pdf", Kind::Pdf},   {".epub", Kind::Epub}, {".txt", Kind::Text},
    {".mobi", Kind::Mobi}, {".azw3", Kind::Mobi}, {".azw", Kind::Mobi},
    {".djvu", Kind::Djvu}, {".djv", Kind::Djvu},  {".fb2", Kind::Fb2}};

} // namespace

Kind kindOf(const QString &fileName)
{
    const QString name = fileName.trimmed().toLower();
    for (const auto &[ending, kind] : endings)
        if (name.endsWith(QLatin1String(ending)))
            return kind;
    return Kind::Other;
}

bool hasCover(Kind kind) { return kind != Kind::Other && kind != Kind::Text; }

QString readableNameCondition()
{
    QStringList tests;
    for (const auto &[ending, kind] : endings)
        tests << QStringLiteral("lower(filename) like '%%1'").arg(QLatin1String(ending));
    return u'(' + tests.join(QLatin1String(" or ")) + u')';
}

} // namespace ebooks
