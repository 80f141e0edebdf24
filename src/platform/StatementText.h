#pragma once
#include <QString>
#include <QStringList>

struct sqlite3;

// Statements built around a query's own statement, for the aggregates and the orders that views
// ask for. They keep its placeholders where they were, so its values bind as they did.
namespace StatementText {

// A table or column name as an SQL identifier: in double quotes, inner double quotes doubled.
QString quoteIdentifier(const QString &name);

// The first statement of `sql`, the part a query runs, as SQLite's prepare delimits it, without
// its final semicolons. Call with the connection locked. Throws DataError when it does not prepare.
QString firstStatement(sqlite3 *db, const QString &sql);

// The result of `sql` with the same column names, ordered by column `column` (texts by the pinyin
// collation) and then by column 0, both in one direction: reversing gives the exact reverse list.
// Call with the connection locked. Throws DataError as firstStatement.
QString orderedBy(sqlite3 *db, const QString &sql, const QStringList &fieldNames, int column,
                  bool descending);

// `sql`'s result renamed by position (c0, c1, ...) as the named CTE `name`: the result's own
// names may repeat or need quoting.
QString positional(const QString &firstStatement, int columns, const QString &name);

} // namespace StatementText
