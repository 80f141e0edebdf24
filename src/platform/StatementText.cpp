/*
 * Builds SQL text around a query's own statement. firstStatement lets SQLite's parser find where
 * the first statement ends. positional wraps that statement as a CTE whose columns are named c0,
 * c1, and so on. orderedBy selects from that CTE under the original names, sorted through the
 * pinyin collation.
 */
#include "platform/StatementText.h"
#include "platform/FDConnection.h"
#include "platform/PinyinCollation.h"

#include <sqlite3.h>

namespace StatementText {

QString quoteIdentifier(const QString &name)
{
    QString doubled = name;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString firstStatement(sqlite3 *db, const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    sqlite3_stmt *stmt = nullptr;
    // The statement is prepared only to learn `tail`, the end of its first statement, and is
    // finalized at once; a null tail takes the whole text.
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK)
        sqlitebind::fail(db);
    sqlite3_finalize(stmt);
    QString first =
        QString::fromUtf8(utf8.constData(), tail ? tail - utf8.constData() : utf8.size()).trimmed();
    // A statement such as "SELECT 1;;" loses both semicolons, since a semicolon inside the CTE's
    // parentheses would not parse.
    while (first.endsWith(u';'))
        first = first.chopped(1).trimmed();
    return first;
}

QString positional(const QString &firstStatement, int columns, const QString &name)
{
    QStringList names;
    for (int c = 0; c < columns; ++c)
        names.append(QStringLiteral("c%1").arg(c));
    // Line breaks around the statement: a trailing "-- comment" in it ends at its own line.
    // One arg() call: the statement's own text may hold "%1" (a LIKE pattern), which a second call
    // would replace.
    return QStringLiteral("WITH %1(%2) AS (\n%3\n)").arg(name, names.join(u','), firstStatement);
}

QString orderedBy(sqlite3 *db, const QString &sql, const QStringList &fieldNames, int column, bool descending)
{
    QStringList renamed;
    for (int c = 0; c < fieldNames.size(); ++c)
        renamed.append(QStringLiteral("c%1 AS %2").arg(c).arg(quoteIdentifier(fieldNames.at(c))));
    const QString direction = descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
    return positional(firstStatement(db, sql), int(fieldNames.size()), QStringLiteral("zendok_result")) +
           QStringLiteral(" SELECT %1 FROM zendok_result ORDER BY c%2 COLLATE %3 %4, c0 %4")
               .arg(renamed.join(u','), QString::number(column), QLatin1StringView(PinyinCollation::Name),
                    direction);
}

} // namespace StatementText
