/*
 * Keeps each account's reading place and bookmarks for every stored attachment in two catalogue
 * tables. Each function below ensureTables calls it first, so callers need no setup step. Places
 * are upserted on the (userid, fujianid) key. Bookmarks are separate rows with their own Id,
 * listed in place order. A trigger on htfujian removes both kinds of row when their file is
 * deleted.
 */
#include "reader/ReadingStore.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

namespace reader {
namespace {

// Counts only objects of type 'table', so an index or trigger with this name does not count.
bool tableExists(FDConnection &connection, const QString &name)
{
    return connection
               .ExecSQLScalar(
                   QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"), {name})
               .toInt() > 0;
}

} // namespace

void ensureTables(FDConnection &connection)
{
    // The three names cover both tables and the trigger, and the query has no type filter. A count
    // of 3 means all of them exist, so the usual call costs one query and writes nothing.
    if (connection
            .ExecSQLScalar(QStringLiteral("select count(*) from sqlite_master where name in "
                                          "('yuedujindu', 'shuqian', 'yuedu_forget')"))
            .toInt() == 3)
        return;
    // Held until the function returns, so the checks, the creation and the clean-up all run under
    // the connection's lock.
    auto guard = connection.lock();
    if (!tableExists(connection, QStringLiteral("yuedujindu")))
        connection.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS yuedujindu (userid integer NOT NULL,"
                                          "fujianid integer NOT NULL,weizhi integer NOT NULL,"
                                          "PRIMARY KEY (userid, fujianid))"));
    if (!tableExists(connection, QStringLiteral("shuqian")))
        connection.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS shuqian (Id integer PRIMARY KEY,"
                                          "userid integer NOT NULL,fujianid integer NOT NULL,"
                                          "weizhi integer NOT NULL,beizhu text)"));
    // A deleted file's places and bookmarks go with it, whichever command deletes it (a book's
    // deletion takes its files). Catalogues whose tables came before the trigger lose the rows
    // their deletions left, once.
    connection.ExecSQL(QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS yuedu_forget AFTER DELETE ON htfujian BEGIN "
        "DELETE FROM yuedujindu WHERE fujianid = old.Id; DELETE FROM shuqian WHERE fujianid = old.Id; END"));
    connection.ExecSQL(
        QStringLiteral("delete from yuedujindu where fujianid not in (select Id from htfujian)"));
    connection.ExecSQL(QStringLiteral("delete from shuqian where fujianid not in (select Id from htfujian)"));
}

std::optional<qint64> position(FDConnection &connection, int account, qint64 attachment)
{
    ensureTables(connection);
    const QVariant place = connection.ExecSQLScalar(
        QStringLiteral("select weizhi from yuedujindu where userid = ? and fujianid = ?"),
        {account, attachment});
    // Either an invalid or a null result means this account has no saved place for this file.
    if (place.isNull() || !place.isValid())
        return std::nullopt;
    return place.toLongLong();
}

void savePosition(FDConnection &connection, int account, qint64 attachment, qint64 place)
{
    ensureTables(connection);
    // One row per account and book: the key replaces the row it meets.
    connection.ExecSQL(
        QStringLiteral("insert or replace into yuedujindu(userid, fujianid, weizhi) values(?, ?, ?)"),
        {account, attachment, place});
}

QList<Bookmark> bookmarks(FDConnection &connection, int account, qint64 attachment)
{
    ensureTables(connection);
    FDQuery query(&connection);
    query.Params = {account, attachment};
    // Bookmarks at the same place keep Id order.
    query.Open(QStringLiteral("select Id, weizhi, beizhu from shuqian where userid = ? and fujianid = ? "
                              "order by weizhi, Id"));
    QList<Bookmark> marks;
    // Fields 0 to 2 are read in the select's column order: Id, weizhi, beizhu.
    for (query.First(); !query.Eof(); query.Next())
        marks.append({query.Fields(0).AsInteger(), query.Fields(1).AsInteger(), query.Fields(2).AsString()});
    return marks;
}

qint64 addBookmark(FDConnection &connection, int account, qint64 attachment, qint64 place,
                   const QString &note)
{
    ensureTables(connection);
    auto guard = connection.lock(); // the new row's key is read before anyone else writes
    connection.ExecSQL(
        QStringLiteral("insert into shuqian(userid, fujianid, weizhi, beizhu) values(?, ?, ?, ?)"),
        {account, attachment, place, note});
    // Id is an integer primary key, so the rowid is the new bookmark's Id, the value
    // removeBookmark takes.
    return connection.ExecSQLScalar(QStringLiteral("select last_insert_rowid()")).toLongLong();
}

void removeBookmark(FDConnection &connection, int account, qint64 bookmark)
{
    ensureTables(connection);
    // A wrong account or an unknown Id matches no row and deletes nothing, without any error.
    connection.ExecSQL(QStringLiteral("delete from shuqian where Id = ? and userid = ?"),
                       {bookmark, account});
}

} // namespace reader
