#include "ebooks/MobiFile.h"
#include "ebooks/CoverPicture.h"
#include "ebooks/EbookText.h"

#include <QFile>
#include <QStringDecoder>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mobi.h>

namespace ebooks::mobi {
namespace {

Failure damaged() { return Failure(QStringLiteral("MOBI 文件已损坏，无法读取")); }

struct FreeMobi {
    void operator()(MOBIData *m) const { mobi_free(m); }
};
using Book = std::unique_ptr<MOBIData, FreeMobi>;

struct CloseFile {
    void operator()(FILE *f) const { std::fclose(f); }
};

// libmobi reads from a FILE: the bytes in memory are handed to it as one, never through a copy on
// disk (the catalogue's files are private).
Result<Book> load(const QByteArray &bytes)
{
    if (bytes.size() > MaxMobiBytes)
        return Failure(QStringLiteral("MOBI 文件太大"));
    if (bytes.isEmpty())
        return damaged();
    std::unique_ptr<FILE, CloseFile> file(
        fmemopen(const_cast<char *>(bytes.constData()), size_t(bytes.size()), "rb"));
    Book book(mobi_init());
    if (!file || !book)
        return Failure(QStringLiteral("内存不足，无法读取 MOBI 文件"));
    if (mobi_load_file(book.get(), file.get()) != MOBI_SUCCESS || !book->rh)
        return damaged();
    return book;
}

Result<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure(QStringLiteral("无法读取文件（%1）").arg(file.errorString()));
    if (file.size() > MaxMobiBytes)
        return Failure(QStringLiteral("MOBI 文件太大"));
    QByteArray bytes = file.read(file.size()); // a buffer of the file's size, not of the limit
    if (file.error() != QFileDevice::NoError)
        return Failure(QStringLiteral("无法读取文件（%1）").arg(file.errorString()));
    return bytes;
}

QString takeString(char *text)
{
    QString value = text ? QString::fromUtf8(text).simplified() : QString();
    std::free(text);
    return value;
}

// Descriptions are often written as HTML.
QString withoutMarkup(const QString &text)
{
    if (!text.contains(u'<'))
        return text;
    return xhtmlText(QStringLiteral("<div>%1</div>").arg(text).toUtf8()).simplified();
}

QImage coverOf(const MOBIData *m)
{
    const size_t first = mobi_get_first_resource_record(m);
    if (first == MOBI_NOTSET)
        return {};
    for (const MOBIExthTag tag : {EXTH_COVEROFFSET, EXTH_THUMBOFFSET}) {
        const MOBIExthHeader *exth = mobi_get_exthrecord_by_tag(m, tag);
        if (!exth || !exth->data)
            continue;
        const uint32_t offset =
            mobi_decode_exthvalue(static_cast<const unsigned char *>(exth->data), exth->size);
        if (offset == MOBI_NOTSET)
            continue;
        const MOBIPdbRecord *record = mobi_get_record_by_seqnumber(m, first + offset);
        if (!record || !record->data || record->size == 0)
            continue;
        Result<QImage> picture =
            coverPicture(QByteArray(reinterpret_cast<const char *>(record->data), qsizetype(record->size)));
        if (picture)
            return *picture;
    }
    return {};
}

// The title the book gives itself: its updated title (EXTH 503), else the full name of its header.
// The Palm database's own name, libmobi's last resort, is a shortened form of 31 bytes, often
// with underscores for blanks: the file's name says more, so it is not taken.
QString titleOf(const MOBIData *m)
{
    const bool named =
        mobi_get_exthrecord_by_tag(m, EXTH_UPDATEDTITLE) || (m->mh && m->mh->full_name && *m->mh->full_name);
    return named ? takeString(mobi_meta_get_title(m)) : QString();
}

bool isCp1252(const MOBIData *m)
{
    if (m->mh && m->mh->text_encoding)
        return *m->mh->text_encoding == MOBI_CP1252;
    return !m->mh; // an old PalmDOC book, which has no header to say it
}

} // namespace

Result<Inspection> inspectBytes(const QByteArray &bytes)
{
    Result<Book> book = load(bytes);
    if (!book)
        return book.failure();
    const MOBIData *m = book->get();
    Inspection inspection;
    inspection.metadata.title = titleOf(m);
    inspection.metadata.author = takeString(mobi_meta_get_author(m));
    inspection.metadata.publisher = takeString(mobi_meta_get_publisher(m));
    inspection.metadata.summary = withoutMarkup(takeString(mobi_meta_get_description(m)));
    inspection.cover = coverOf(m);
    return inspection;
}

Result<Inspection> inspect(const QString &path)
{
    Result<QByteArray> bytes = readFile(path);
    if (!bytes)
        return bytes.failure();
    return inspectBytes(*bytes);
}

Result<QString> textOf(const QByteArray &bytes)
{
    Result<Book> book = load(bytes);
    if (!book)
        return book.failure();
    const MOBIData *m = book->get();
    if (mobi_is_encrypted(m))
        return Failure(QStringLiteral("MOBI 文件受数字版权保护，无法读取文字"));
    const size_t maxSize = mobi_get_text_maxsize(m);
    if (maxSize == MOBI_NOTSET || maxSize > size_t(MaxMobiBytes))
        return damaged();
    QByteArray markup(qsizetype(maxSize) + 1, Qt::Uninitialized);
    size_t length = maxSize + 1;
    if (mobi_get_rawml(m, markup.data(), &length) != MOBI_SUCCESS)
        return damaged();
    markup.truncate(qsizetype(std::min(length, maxSize + 1)));
    if (isCp1252(m)) {
        QStringDecoder cp1252("windows-1252");
        markup = (cp1252.isValid() ? QString(cp1252(markup)) : QString::fromLatin1(markup)).toUtf8();
    }
    QString text = xhtmlText(markup);
    text.truncate(MaxTextChars);
    return text;
}

Result<QString> text(const QString &path)
{
    Result<QByteArray> bytes = readFile(path);
    if (!bytes)
        return bytes.failure();
    return textOf(*bytes);
}

} // namespace ebooks::mobi
