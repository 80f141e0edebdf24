#include "users/AccountStore.h"
#include "platform/DataError.h"
#include "platform/FDCommand.h"
#include "platform/FDQuery.h"
#include "users/PasswordHash.h"

namespace AccountStore {
void openList(FDQuery &query)
{
    query.clearStatement();
    query.SQL.Add(QStringLiteral("select id,yonghu,zhiwei from user order by ID"));
    query.Open();
}

Account load(FDQuery &query, int id)
{
    query.clearStatement();
    query.SQL.Add(QStringLiteral("select id,yonghu,passw,zhiwei,beizhu"));
    query.SQL.Add(QStringLiteral("From user  where id=") + QString::number(id));
    query.Open();
    if (query.IsEmpty())
        throw DataError(QStringLiteral("用户 %1 已不存在").arg(id));
    Account account;
    account.name = query.FieldByName(QStringLiteral("yonghu")).AsString();
    account.post = query.FieldByName(QStringLiteral("zhiwei")).AsString();
    account.remark = query.FieldByName(QStringLiteral("beizhu")).AsString();
    account.storedHash = query.FieldByName(QStringLiteral("passw")).AsString();
    return account;
}

std::optional<QString> passwordHash(const Account &account)
{
    return account.password ? std::optional<QString>(PasswordHash::hash(*account.password)) : std::nullopt;
}

int save(FDQuery &query, const Account &account, std::optional<int> id)
{
    // Hash before touching the table: the slow step should not sit between open and post.
    return save(query, account, id, passwordHash(account));
}

int save(FDQuery &query, const Account &account, std::optional<int> id, const std::optional<QString> &hash)
{
    const QString sql = id ? QStringLiteral("select * from user where id =") + QString::number(*id) + u' '
                           : QStringLiteral("select * from user ");
    return query.postRow(sql, !id, [&] {
        query.FieldByName(QStringLiteral("yonghu")).SetAsString(account.name);
        // An update leaves passw alone unless a password was typed, so a change made meanwhile
        // (the password window) is not undone.
        if (hash)
            query.FieldByName(QStringLiteral("passw")).SetAsString(*hash);
        else if (query.state() == FDQuery::State::Insert && !account.storedHash.isEmpty())
            query.FieldByName(QStringLiteral("passw")).SetAsString(account.storedHash);
        query.FieldByName(QStringLiteral("zhiwei")).SetAsString(account.post);
        query.FieldByName(QStringLiteral("beizhu")).SetAsString(account.remark);
    });
}

void remove(FDCommand &command, int id)
{
    command.Params.clear();
    command.CommandText = QStringLiteral("delete from user where ID =") + QString::number(id);
    command.Execute();
}

QList<Entry> entries(FDQuery &query)
{
    query.clearStatement();
    query.SQL.Add(QStringLiteral("select id, yonghu from user order by id"));
    query.Open();
    QList<Entry> result;
    for (query.First(); !query.Eof(); query.Next())
        result.append({int(query.Fields(0).AsInteger()), query.Fields(1).AsString()});
    return result;
}

}
