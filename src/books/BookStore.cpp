/*
 * Builds and runs the catalogue's statements on the book table htxx, with its categories, users
 * and attachments (htfujian). The category and search statements share listColumns and joins, so
 * one grid layout fits both. resultCount wraps an opened statement with its bound parameters to
 * count it between keys that sliceEnd finds. load and save pass the columns of the fields table
 * through RecordRows, storing dates as DateText text. Deletion, number checks and detail filling
 * run directly on the connection.
 */
#include "books/BookStore.h"
#include "books/DateText.h"
#include "ebooks/FullTextIndex.h"
#include "ebooks/FullTextTokens.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/RecordRows.h"

#include <algorithm>
#include <cmath>

namespace BookStore {
namespace {
// applyLayout's titles and widths, and the reads of column 0, depend on this column order.
const QString listColumns = QStringLiteral(
    "Select "
    "a.Id,b.CAPTION,a.hetongID,a.biaoti,a.qddate,a.jsdate,c.yonghu,a.jine,a.jiafang,a.yifang,a.weizhi ");
// Left joins keep books whose category or user row is gone; CAPTION or yonghu then come back null.
const QString joins =
    QStringLiteral("From htxx a left join  hetongfenname b on a.FID=b.ID left join user c on a.userid=c.ID ");

// A stored date that cannot be read is an error naming its field: the editor must not show another.
QDate readDate(const RecordField &field, const QString &text)
{
    const auto date = DateText::parse(text);
    if (!date) {
        QString caption = captionOf(field);
        // Captions end with "：", as in "收藏日期：".
        caption.chop(1); // the colon
        throw DataError(QStringLiteral("“%1”中保存的日期“%2”无法识别").arg(caption, text));
    }
    return *date;
}
} // namespace

const QList<RecordField> &fields()
{
    using Kind = RecordField::Kind;
    // Each entry gives the column, the control's object name, the caption, the place on the page
    // and the kind. It is built once and returned by reference.
    static const QList<RecordField> table{
        {"hetongID", "RzEdit5", u"图书编号：", QRect(83, 8, 217, 21), Kind::Line},
        {"biaoti", "RzEdit1", u"标题：", QRect(83, 35, 217, 21), Kind::Line},
        {"jiafang", "RzEdit2", u"出版社：", QRect(83, 62, 217, 21), Kind::Line},
        {"weizhi", "RzEdit6", u"存放位置：", QRect(83, 89, 545, 21), Kind::Line},
        {"beizhu", "RzRichEdit1", u"摘要：", QRect(83, 116, 545, 73), Kind::Text, true},
        {"qddate", "RzDateTimePicker1", u"收藏日期：", QRect(409, 8, 121, 21), Kind::Date},
        {"jsdate", "RzDateTimePicker2", u"发行日期：", QRect(620, 8, 121, 21), Kind::Date},
        {"jine", "RzEdit4", u"图书金额：", QRect(409, 35, 152, 21), Kind::Number},
        {"yifang", "RzEdit3", u"作者：", QRect(409, 62, 219, 21), Kind::Line},
    };
    return table;
}

void openCategoryList(FDQuery &query, std::optional<int> categoryId)
{
    query.clearStatement();
    query.SQL.Add(listColumns);
    // An empty optional never equals 0, so "no category" falls through to the last branch.
    if (categoryId == 0) // the root also gathers books whose category was deleted: no other list shows them
        query.SQL.Add(joins + QStringLiteral("where a.Fid = 0 or b.ID is null Order By  a.ID"));
    else if (categoryId)
        query.SQL.Add(joins + QStringLiteral("where a.Fid = ") + QString::number(*categoryId) +
                      QStringLiteral(" Order By  a.ID"));
    else
        query.SQL.Add(joins + QStringLiteral(" Order By  a.ID"));
    query.Open();
}

void openSearch(FDQuery &query, const QString &text, bool contents)
{
    query.clearStatement();
    // The words as the index cut them; nothing to look for in the files when none is left.
    const QString expression = contents ? ebooks::matchExpression(text) : QString();
    query.SQL.Add(listColumns); // the list's columns: a search shows the same fields under the same titles
    // With `contents`, the column is present even when the expression is empty (then ''), so the
    // grid always gets the same column count for this search.
    if (contents)
        query.SQL.Add(u',' +
                      (expression.isEmpty()
                           ? QStringLiteral("''")
                           : ebooks::FullTextIndex::snippetColumn(QStringLiteral("a.Id"), 2, 3)) +
                      QStringLiteral(" as snippet "));
    // The pattern is bound, not spliced: a NUL in the text would end the statement's text there.
    // SQLite refuses LIKE patterns over 50,000 bytes; a text that long is looked for literally.
    // "%" and "_" typed are looked for as they are, not taken as wildcards.
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    const QString pattern = u'%' + escaped + u'%';
    // The length is measured in UTF-8 bytes and includes the two added "%".
    const bool literally = pattern.toUtf8().size() > 50000;
    // instr matches plain substrings, so the unescaped text is bound in that case.
    QString condition = literally
                            ? QStringLiteral("instr(a.biaoti, ?1) > 0 or  instr(a.beizhu, ?1) > 0")
                            : QStringLiteral("a.biaoti like ?1 escape '\\' or  a.beizhu like ?1 escape '\\'");
    query.Params = {literally ? text : pattern};
    if (!expression.isEmpty()) {
        // The full-text condition and the snippet column are built for parameters 2 and 3, so the
        // expression and the text are appended in that order after the pattern at 1.
        condition += QStringLiteral(" or ") + ebooks::FullTextIndex::bookCondition(QStringLiteral("a.Id"), 2);
        query.Params << expression << text;
    }
    query.SQL.Add(joins + QStringLiteral(" where  ") + condition + QStringLiteral(" Order By a.ID"));
    FDConnection *connection = query.Connection();
    // Without an expression no snippet function is called, so no lock or preparation is needed.
    if (expression.isEmpty() || !connection) {
        query.Open();
        return;
    }
    // The snippet function lives on the handle: made known and used under one hold of the
    // connection, so a reopened handle cannot come between.
    auto guard = connection->lock();
    ebooks::FullTextIndex(*connection).prepareStatements();
    query.Open();
}

int resultCount(FDQuery &query, qint64 after, qint64 upTo)
{
    FDConnection *connection = query.Connection();
    if (!connection || !query.Active())
        throw DataError(QStringLiteral("没有打开的图书列表可以计数"));
    // The key condition reaches the statement's own table, so each slice reads only its keys.
    return connection
        ->ExecSQLScalar(QStringLiteral("select count(*) from (") + query.SQL.Text() +
                            QStringLiteral(") where Id > ? and Id <= ?"),
                        query.Params + QVariantList{after, upTo})
        .toInt();
}

std::optional<qint64> sliceEnd(FDConnection &connection, qint64 after, int books)
{
    // The offset books - 1 gives the books-th key after `after`; for example, after = 0 and books
    // = 1000 give the 1000th key above 0. When fewer keys remain, the result is null.
    const QVariant end = connection.ExecSQLScalar(
        QStringLiteral("select Id from htxx where Id > ? order by Id limit 1 offset ?"), {after, books - 1});
    if (!end.isNull())
        return end.toLongLong();
    // The slice is then the remainder, ending at the largest key; a null max means no book lies
    // beyond `after`.
    const QVariant last =
        connection.ExecSQLScalar(QStringLiteral("select max(Id) from htxx where Id > ?"), {after});
    return last.isNull() ? std::nullopt : std::optional<qint64>(last.toLongLong());
}

double parseValue(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        throw DataError(QStringLiteral("'%1' 不是有效的图书金额").arg(text));
    return value;
}

Book load(FDQuery &query, int id)
{
    query.clearStatement();
    query.SQL.Add(QStringLiteral(
        "Select Id,FID,hetongID,biaoti,qddate,jsdate,jine, leixin ,jiafang,yifang,weizhi,beizhu "));
    // The key is an int turned into digits, as in openCategoryList.
    query.SQL.Add(QStringLiteral("From htxx   where id =") + QString::number(id) + QStringLiteral("   "));
    query.Open();
    // An empty result means that the book was deleted since the list was loaded.
    if (query.IsEmpty())
        throw DataError(QStringLiteral("图书 %1 已不存在").arg(id));
    Book book;
    book.categoryId = int(query.FieldByName(QStringLiteral("FID")).AsInteger());
    book.values = RecordRows::read(query, fields(), readDate);
    return book;
}

int save(FDQuery &query, const Book &book, std::optional<int> id, int userId, const QDate &today)
{
    const QString sql = id ? QStringLiteral("select * from htxx where id =") + QString::number(*id)
                           : QStringLiteral("select * from htxx ");
    // A book deleted meanwhile is saved as a new row.
    return query.postRow(sql, !id, [&] {
        query.FieldByName(QStringLiteral("FID")).SetAsInteger(book.categoryId);
        // Each save stamps the save date as well as the user.
        query.FieldByName(QStringLiteral("date")).SetAsString(DateText::toStored(today));
        query.FieldByName(QStringLiteral("userid")).SetAsInteger(userId);
        RecordRows::write(query, fields(), book.values, &DateText::toStored);
    });
}

void remove(FDConnection &connection, const QList<int> &ids)
{
    // Both deletes for every id run in one transaction. Any failure rolls back all of them and
    // rethrows, so no book loses only its attachments.
    connection.StartTransaction();
    try {
        for (const int id : ids) {
            connection.ExecSQL(QStringLiteral("delete from htxx where id = ?"), {id});
            connection.ExecSQL(QStringLiteral("delete from htfujian where htxxID = ?"), {id});
        }
        connection.Commit();
    } catch (...) {
        connection.Rollback();
        throw;
    }
}

DeletionSummary deletionSummary(FDConnection &connection, const QList<int> &ids, int named)
{
    DeletionSummary summary;
    for (const int id : ids) {
        summary.files +=
            connection.ExecSQLScalar(QStringLiteral("select count(*) from htfujian where htxxID = ?"), {id})
                .toInt();
        if (summary.books.size() < named)
            summary.books.append(
                connection
                    .ExecSQLScalar(QStringLiteral("select trim(coalesce(hetongID, '') || ' ' || "
                                                  "coalesce(biaoti, '')) from htxx where Id = ?"),
                                   {id})
                    .toString());
    }
    return summary;
}

int countFiledUnder(FDConnection &connection, const QList<int> &categories)
{
    // For example, 1,234 categories give three statements, with 500, 500 and 234 keys.
    constexpr qsizetype perStatement = 500; // keys are integers, spliced in slices of a sane length
    int books = 0;
    for (qsizetype first = 0; first < categories.size(); first += perStatement) {
        QStringList keys;
        for (const int key : categories.mid(first, perStatement))
            keys.append(QString::number(key));
        books += connection
                     .ExecSQLScalar(
                         QStringLiteral("select count(*) from htxx where FID in (%1)").arg(keys.join(u',')))
                     .toInt();
    }
    return books;
}

std::optional<QString> numberTakenBy(FDConnection &connection, const QString &number, int except)
{
    const QVariant holder = connection.ExecSQLScalar(
        QStringLiteral("select coalesce(hetongID, '') || ' ' || coalesce(biaoti, '') from htxx "
                       "where hetongID = ? and Id <> ? order by Id limit 1"),
        {number, except});
    // coalesce makes a found row non-null, so null means that no other book holds the number. The
    // lowest key is named when several do.
    return holder.isNull() ? std::nullopt : std::optional<QString>(holder.toString());
}

void checkValue(double value)
{
    // Cents, not binary fractions: 0.1 + 0.2 has two decimals.
    const double cents = value * 100;
    const bool inRange = std::fabs(value) <= maxValue; // false for NaN too
    // The tolerance is relative to the cents, at least 1e-6. For example, 0.1 + 0.2 gives
    // 30.000000000000004 cents and passes, while 0.123 gives 12.3 cents and fails.
    if (!inRange || std::fabs(cents - std::round(cents)) > 1e-6 * std::max(1.0, std::fabs(cents)))
        throw DataError(QStringLiteral("图书金额须在 -%1 到 %1 之间，最多两位小数")
                            .arg(QString::number(maxValue, 'f', 2)));
}

bool fillEmptyDetails(FDConnection &connection, int id, const QString &author, const QString &publisher,
                      const QString &summary)
{
    auto guard = connection.lock(); // changes() is of this connection's last statement
    bool filled = false;
    const std::pair<const char *, const QString &> details[] = {
        {"yifang", author}, {"jiafang", publisher}, {"beizhu", summary}};
    // Only the fixed column names are spliced; the values and the key are bound.
    for (const auto &[column, value] : details) {
        if (value.trimmed().isEmpty())
            continue;
        const QString name = QLatin1String(column);
        // The condition matches only a null or blank column, so a filled column stays as it is and
        // changes() reads 0.
        connection.ExecSQL(
            QStringLiteral("update htxx set %1 = ? where Id = ? and trim(coalesce(%1, '')) = ''").arg(name),
            {value, id});
        // The lock also keeps any other statement on this connection from running between the
        // update and this read.
        filled = filled || connection.ExecSQLScalar(QStringLiteral("select changes()")).toInt() > 0;
    }
    return filled;
}

}
