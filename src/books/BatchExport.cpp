/*
 * Prepares and writes exports of book attachments into a folder. itemsOfList and itemsOfCategory
 * read one Item per attached file: ids, trimmed title and author, stored name, size from
 * FileContent::sizeSql and, on request, a subfolder path built from the category table. run then
 * copies each item into a newly created file named from its title and author, numbering names that
 * already exist. It collects counts, failures and renames in a Report whose text() the window
 * shows. Progress goes into BatchProgress per byte and per file, and cancellation is checked
 * before each file and during each copy.
 */
#include "books/BatchExport.h"
#include "attachments/AttachmentStore.h"
#include "ebooks/FullTextIndex.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/FileContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace BatchExport {
namespace {

// A title or caption as one file name: its separators are characters of the name, not folders.
QString safeName(QString name)
{
    // E.g. "A/B" becomes "A_B" before scratchFileName sees it.
    name.replace(u'/', u'_').replace(u'\\', u'_');
    return AttachmentStore::scratchFileName(name);
}

struct Category {
    qint64 parent = 0;
    QString caption;
};

QHash<qint64, Category> readCategories(FDConnection &connection)
{
    QHash<qint64, Category> categories;
    FDQuery query(&connection);
    // The whole category table is read once per export, not once per item.
    query.Open(QStringLiteral("select Id, PID, CAPTION from hetongfenname"));
    for (; !query.Eof(); query.Next())
        categories.insert(query.Fields(0).AsInteger(),
                          {query.Fields(1).AsInteger(), query.Fields(2).AsString()});
    return categories;
}

// The captions from below `top` down to `category`, each made a safe folder name; a loop in a
// damaged table ends the path.
QString folderOf(const QHash<qint64, Category> &categories, qint64 category, qint64 top)
{
    // Walks up from category through its parents, stopping at top, at a key missing from the
    // table, or at a key already seen; prepend keeps the root-first order, e.g. 7 under 3 under
    // top 1 gives "caption of 3/caption of 7".
    QStringList parts;
    QSet<qint64> seen;
    for (qint64 key = category; key != top && categories.contains(key) && !seen.contains(key);
         key = categories.value(key).parent) {
        seen.insert(key);
        parts.prepend(safeName(categories.value(key).caption));
    }
    return parts.join(u'/');
}

QString itemColumns(FDConnection &connection)
{
    // readItems reads these columns by position 0 to 6, so their order must match it.
    return QStringLiteral("select f.Id, b.biaoti, b.yifang, f.filename, %1, b.FID, b.Id "
                          "from htfujian f join htxx b on b.Id = f.htxxID ")
        .arg(FileContent::sizeSql(connection, QStringLiteral("f")));
}

QList<Item> readItems(FDQuery &query, const QHash<qint64, Category> *categories, qint64 top,
                      const QHash<qint64, int> *place = nullptr)
{
    QList<Item> items;
    for (; !query.Eof(); query.Next()) {
        Item item;
        item.fileId = query.Fields(0).AsInteger();
        item.title = query.Fields(1).AsString().trimmed();
        item.author = query.Fields(2).AsString().trimmed();
        item.storedName = query.Fields(3).AsString();
        item.size = query.Fields(4).AsInteger();
        if (categories)
            item.folder = folderOf(*categories, query.Fields(5).AsInteger(), top);
        // A book missing from place gets order 0, QHash's default value.
        if (place)
            item.order = place->value(query.Fields(6).AsInteger());
        items.append(item);
    }
    return items;
}

// The first name of the form "base.ext", "base (2).ext", ... that can be made new in `dir`.
QString createNew(QFile &file, const QString &dir, const QString &name)
{
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    // E.g. "Book.pdf" gives base "Book", and the loop tries "Book.pdf", "Book (2).pdf", "Book
    // (3).pdf" and so on.
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    for (int n = 1; n < 10'000; ++n) {
        QString candidate = n == 1 ? name
                                   : QStringLiteral("%1 (%2)%3")
                                         .arg(base)
                                         .arg(n)
                                         .arg(suffix.isEmpty() ? QString() : u'.' + suffix);
        file.setFileName(QDir(dir).filePath(candidate));
        // NewOnly fails when the name already exists, so an existing file is never overwritten.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return candidate;
        if (!file.exists())
            return {}; // refused for another reason than the name: the caller reports it
    }
    // After 9 999 names have been taken, the item is reported as failed.
    return {};
}

} // namespace

QList<Item> itemsOfList(FDConnection &connection, const QString &listSql, const QVariantList &params,
                        bool subfolders)
{
    const QHash<qint64, Category> categories =
        subfolders ? readCategories(connection) : QHash<qint64, Category>();
    // The list may be a search whose snippet column needs its function on this handle.
    auto guard = connection.lock();
    ebooks::FullTextIndex(connection).prepareStatements();
    QHash<qint64, int> place; // the list's order of the books
    {
        FDQuery order(&connection);
        // The list runs as a subquery so that only its Id column is read; the same parameters bind
        // here and in the file query below.
        order.SQL.Add(QStringLiteral("select Id from (") + listSql + u')');
        order.Params = params;
        order.Open();
        for (; !order.Eof(); order.Next())
            place.insert(order.Fields(0).AsInteger(), int(place.size()));
    }
    FDQuery query(&connection);
    query.SQL.Add(itemColumns(connection) + QStringLiteral("where b.Id in (select Id from (") + listSql +
                  QStringLiteral(")) order by f.Id"));
    query.Params = params;
    query.Open();
    QList<Item> items = readItems(query, subfolders ? &categories : nullptr, 0, &place);
    // The files come in f.Id order; a stable sort by the book's place keeps that order within each
    // book.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.order < b.order; });
    return items;
}

QList<Item> itemsOfCategory(FDConnection &connection, int categoryId, bool subfolders)
{
    const QHash<qint64, Category> categories =
        subfolders ? readCategories(connection) : QHash<qint64, Category>();
    FDQuery query(&connection);
    // The recursive query collects the chosen category and all its descendants through PID; the ?
    // binds categoryId.
    query.SQL.Add(
        QStringLiteral("with recursive below(Id) as (select ? union select c.Id from hetongfenname c "
                       "join below on c.PID = below.Id) ") +
        itemColumns(connection) +
        QStringLiteral("where b.FID in (select Id from below)%1 order by b.Id, f.Id")
            .arg(categoryId == 0 ? QStringLiteral(" or b.FID not in (select Id from hetongfenname)")
                                 : QString()));
    query.Params = {categoryId};
    query.Open();
    // Paths are made relative to the chosen category: a book directly in it goes to the export
    // folder's root, while one in a child 7 goes to "caption of 7".
    return readItems(query, subfolders ? &categories : nullptr, categoryId);
}

QString fileNameFor(const Item &item)
{
    // E.g. title "T", author "A" and stored name "x.pdf" give "T - A.pdf"; without a title the
    // stored name's base is used.
    const QString suffix = QFileInfo(item.storedName).suffix();
    QString base = item.title.isEmpty() ? QFileInfo(item.storedName).completeBaseName() : item.title;
    if (!item.author.isEmpty())
        base += QStringLiteral(" - ") + item.author;
    return safeName(suffix.isEmpty() ? base : base + u'.' + suffix);
}

QString Report::text() const
{
    QStringList lines;
    // A stop message replaces the cancellation line.
    if (!stopped.isEmpty())
        lines << stopped;
    else if (cancelled)
        lines << QStringLiteral("导出已取消，已经写出的文件都保留了。");
    lines << QStringLiteral("导出文件 %1 个，共 %2 MB；未导出 %3 个。")
                 .arg(written)
                 .arg(QString::number(double(bytes) / 1'000'000, 'f', 1))
                 .arg(failed.size());
    if (!failed.isEmpty()) {
        lines << QStringLiteral("未导出的文件：");
        for (const Failed &f : failed)
            lines << QStringLiteral("%1：%2").arg(f.name, f.reason);
    }
    if (!renamed.isEmpty()) {
        lines << QStringLiteral("因同名文件已存在而加了编号的文件：");
        lines << renamed;
    }
    return lines.join(u'\n');
}

Report run(FDConnection &connection, const QList<Item> &items, const QString &folder, BatchProgress *progress)
{
    Report report;
    if (progress) {
        // The totals are set before the loop so the bar has a denominator from the start.
        progress->filesTotal = int(items.size());
        qint64 total = 0;
        for (const Item &item : items)
            total += item.size;
        progress->bytesTotal = total;
    }
    // base is the sum of the listed sizes of finished items, so bytesDone is base plus the bytes
    // of the current copy.
    qint64 base = 0;
    for (const Item &item : items) {
        if (progress && progress->cancelled()) {
            report.cancelled = true;
            break;
        }
        if (!connection.Connected()) { // a restore or a password change closed it: left closed
            report.stopped = QStringLiteral("数据库连接已关闭，导出已停止");
            break;
        }
        const QString name = fileNameFor(item);
        if (progress)
            progress->setCurrent(name);
        const QString dir = item.folder.isEmpty() ? folder : QDir(folder).filePath(item.folder);
        const auto skip = [&](const QString &reason) {
            report.failed.append({item.folder.isEmpty() ? name : item.folder + u'/' + name, reason});
        };
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(dir)) {
            skip(QStringLiteral("无法建立文件夹“%1”").arg(dir));
        } else {
            QFile file;
            const QString written = createNew(file, dir, name);
            if (written.isEmpty()) {
                skip(QStringLiteral("无法新建文件（%1）").arg(file.errorString()));
            } else {
                const Result<qint64> copied =
                    AttachmentStore::exportAttachment(connection, item.fileId, file, [&](qint64 done) {
                        if (progress)
                            progress->bytesDone = base + done;
                        return !(progress && progress->cancelled());
                    });
                file.close();
                if (!copied) {
                    file.remove(); // never a partial file left behind
                    // A cancellation stops the whole export, while any other failure skips only
                    // this file.
                    if (copied.cancelled()) {
                        report.cancelled = true;
                        break;
                    }
                    skip(copied.error());
                } else {
                    ++report.written;
                    report.bytes += *copied;
                    if (written != name)
                        report.renamed << QStringLiteral("%1 → %2").arg(name, written);
                }
            }
        }
        // base advances by the listed size whether the file succeeded or failed, so the progress
        // ends at the total.
        base += item.size;
        if (progress) {
            progress->bytesDone = base;
            ++progress->filesDone;
        }
    }
    return report;
}

} // namespace BatchExport
