/*
 * Builds the statements on the user table through query and command objects that callers own; each
 * function clears the statement first, so one object can be reused. fields() is the one column
 * table shared by load, save and the page's editor. Every read into values skips the password
 * column, which is written only as a hash. The three-argument save hashes before the table is
 * touched, and the four-argument one writes through postRow, inserting when no key is given.
 */
#include "users/AccountStore.h"
#include "platform/DataError.h"
#include "platform/FDCommand.h"
#include "platform/FDQuery.h"
#include "security/PasswordHash.h"

namespace AccountStore {
const QList<RecordField> &fields()
{
    using Kind = RecordField::Kind;
    // Built once on the first call; the returned reference stays valid for the rest of the
    // program. The rectangles are the fields' places in the editor.
    static const QList<RecordField> table{
        {"yonghu", "RzEdit16", u"用户：", QRect(83, 8, 217, 21), Kind::Line},
        {"zhiwei", "RzEdit15", u"职务：", QRect(83, 35, 217, 21), Kind::Line},
        {passwordColumn, "RzEdit13", u"密码：", QRect(83, 62, 217, 21), Kind::Password},
        {"beizhu", "RzRichEdit3", u"备注：", QRect(83, 89, 545, 73), Kind::Text},
    };
    return table;
}

namespace {
// The password column is found by its kind, not by its name.
bool isPassword(const RecordField &field) { return field.kind == RecordField::Kind::Password; }
} // namespace

void openList(FDQuery &query)
{
    // Without clearing, the lines added below would follow the statement of the previous call.
    query.clearStatement();
    query.SQL.Add(QStringLiteral("select id,yonghu,zhiwei from user order by ID"));
    query.Open();
}

Account load(FDQuery &query, int id)
{
    query.clearStatement();
    // id comes first, then the fields' columns, passw included so that storedHash can be read.
    query.SQL.Add(QStringLiteral("select id,") + columnList(fields()));
    // The key goes in as a decimal integer, e.g. id 7 gives "where id=7".
    query.SQL.Add(QStringLiteral("From user  where id=") + QString::number(id));
    query.Open();
    if (query.IsEmpty())
        throw DataError(QStringLiteral("用户 %1 已不存在").arg(id));
    Account account;
    for (const RecordField &field : fields())
        if (!isPassword(field))
            account.values.insert(QLatin1String(field.column),
                                  query.FieldByName(QLatin1String(field.column)).AsString());
    // Read apart from values, as the loop above skips the password column.
    account.storedHash = query.FieldByName(QLatin1String(passwordColumn)).AsString();
    return account;
}

std::optional<QString> passwordHash(const Account &account)
{
    // Any set password, an empty one included, is hashed; only an unset one gives no hash.
    return account.password ? std::optional<QString>(PasswordHash::hash(*account.password)) : std::nullopt;
}

int save(FDQuery &query, const Account &account, std::optional<int> id)
{
    // Hash before touching the table: the slow step should not sit between open and post.
    return save(query, account, id, passwordHash(account));
}

int save(FDQuery &query, const Account &account, std::optional<int> id, const std::optional<QString> &hash)
{
    // With id 7 this selects "where id =7 "; without an id all rows are selected and postRow is
    // told to insert.
    const QString sql = id ? QStringLiteral("select * from user where id =") + QString::number(*id) + u' '
                           : QStringLiteral("select * from user ");
    return query.postRow(sql, !id, [&] {
        for (const RecordField &field : fields())
            if (!isPassword(field))
                query.FieldByName(QLatin1String(field.column))
                    .SetAsString(account.values.value(QLatin1String(field.column)).toString());
        // An update leaves passw alone unless a password was typed, so a change made meanwhile
        // (the password window) is not undone.
        if (hash)
            query.FieldByName(QLatin1String(passwordColumn)).SetAsString(*hash);
        else if (query.state() == FDQuery::State::Insert && !account.storedHash.isEmpty())
            query.FieldByName(QLatin1String(passwordColumn)).SetAsString(account.storedHash);
    });
}

void remove(FDCommand &command, int id)
{
    command.Params.clear();
    // The key is in the text, so no parameters are needed; they are cleared so none from an
    // earlier call remain.
    command.CommandText = QStringLiteral("delete from user where ID =") + QString::number(id);
    command.Execute();
}

QList<Entry> entries(FDQuery &query)
{
    query.clearStatement();
    query.SQL.Add(QStringLiteral("select id, yonghu from user order by id"));
    query.Open();
    QList<Entry> result;
    // Column 0 is id and column 1 the name, as selected above.
    for (query.First(); !query.Eof(); query.Next())
        result.append({int(query.Fields(0).AsInteger()), query.Fields(1).AsString()});
    return result;
}

}
