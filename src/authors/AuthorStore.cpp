#include "authors/AuthorStore.h"
#include "platform/DataError.h"
#include "platform/FDCommand.h"
#include "platform/FDQuery.h"

namespace AuthorStore {
void openList(FDQuery &query)
{
    query.clearStatement();
    query.SQL.Add(QStringLiteral("select id,mingchen,fuzheren,dianhua,dizhi,youbian from wldw order by ID"));
    query.Open();
}

Author load(FDQuery &query, int id)
{
    query.clearStatement();
    query.SQL.Add(QStringLiteral("select id,mingchen,fuzheren,dianhua,dizhi,youbian,beizhu"));
    query.SQL.Add(QStringLiteral("From wldw where id=") + QString::number(id));
    query.Open();
    if (query.IsEmpty())
        throw DataError(QStringLiteral("作者 %1 已不存在").arg(id));
    Author author;
    author.name = query.FieldByName(QStringLiteral("mingchen")).AsString();
    author.author = query.FieldByName(QStringLiteral("fuzheren")).AsString();
    author.phone = query.FieldByName(QStringLiteral("dianhua")).AsString();
    author.address = query.FieldByName(QStringLiteral("dizhi")).AsString();
    author.postcode = query.FieldByName(QStringLiteral("youbian")).AsString();
    author.introduction = query.FieldByName(QStringLiteral("beizhu")).AsString();
    return author;
}

int save(FDQuery &query, const Author &author, std::optional<int> id)
{
    const QString sql = id ? QStringLiteral("select * from wldw where id =") + QString::number(*id) + u' '
                           : QStringLiteral("select * from wldw ");
    return query.postRow(sql, !id, [&] {
        query.FieldByName(QStringLiteral("mingchen")).SetAsString(author.name);
        query.FieldByName(QStringLiteral("fuzheren")).SetAsString(author.author);
        query.FieldByName(QStringLiteral("dianhua")).SetAsString(author.phone);
        query.FieldByName(QStringLiteral("dizhi")).SetAsString(author.address);
        query.FieldByName(QStringLiteral("youbian")).SetAsString(author.postcode);
        query.FieldByName(QStringLiteral("beizhu")).SetAsString(author.introduction);
    });
}

void remove(FDCommand &command, int id)
{
    command.Params.clear();
    command.CommandText = QStringLiteral("delete from wldw where id =") + QString::number(id);
    command.Execute();
}

}
