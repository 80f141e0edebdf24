#include "session/LoginCheck.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "security/PasswordHash.h"

namespace {
// The hash of a password nobody knows, with the cost of the accounts' own hashes: an unknown name
// is checked against it, so that a wrong login takes as long whether the name exists or not.
const QString nobodysHash = QStringLiteral(
    "$argon2id$v=19$m=65536,t=2,p=1$nz0tUZjQSyo5EIfKZa/MuA$6tlbgv/IbueadTw4ANYE1YOWixrloU7w0Idu8CPvyL0");
} // namespace

std::optional<LoggedInAccount> checkLogin(FDQuery &query, const QString &name, const QString &password)
{
    query.Close();
    query.SQL.Clear();
    query.SQL.Add(QStringLiteral("select *\tfrom user where yonghu =") + QuotedStr(name));
    query.Open();
    bool checked = false;
    for (query.First(); !query.Eof(); query.Next()) {
        const QString stored = query.FieldByName(QStringLiteral("passw")).AsString();
        checked |= PasswordHash::isHash(stored);
        if (PasswordHash::verify(stored, password))
            return LoggedInAccount{int(query.FieldByName(QStringLiteral("ID")).AsInteger()),
                                   query.FieldByName(QStringLiteral("yonghu")).AsString()};
    }
    if (!checked)
        (void)PasswordHash::verify(nobodysHash, password);
    return std::nullopt;
}
