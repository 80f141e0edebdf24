#include "session/LoginCheck.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "users/PasswordHash.h"

std::optional<LoggedInAccount> checkLogin(FDQuery &query, const QString &name, const QString &password)
{
    query.Close();
    query.SQL.Clear();
    query.SQL.Add(QStringLiteral("select *\tfrom user where yonghu =") + QuotedStr(name));
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
        if (PasswordHash::verify(query.FieldByName(QStringLiteral("passw")).AsString(), password))
            return LoggedInAccount{int(query.FieldByName(QStringLiteral("ID")).AsInteger()),
                                   query.FieldByName(QStringLiteral("yonghu")).AsString()};
    }
    return std::nullopt;
}
