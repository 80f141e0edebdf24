/*
 * Holds the SQL of the author table wldw: the field table that both lays out the page's editor and
 * names the columns, the list query, the one-row load, the save through a live result and the
 * delete.
 */
#include "authors/AuthorStore.h"
#include "platform/DataError.h"
#include "platform/FDCommand.h"
#include "platform/FDQuery.h"
#include "platform/RecordRows.h"

namespace AuthorStore {
const QList<RecordField> &fields()
{
    using Kind = RecordField::Kind;
    // Built once on first call. Each entry gives the column, the control name, the label, the
    // place in the editor and the kind of control; load selects the columns in this order.
    static const QList<RecordField> table{
        {"mingchen", "RzEdit12", u"名称：", QRect(83, 8, 217, 21), Kind::Line},
        {"fuzheren", "RzEdit11", u"作者：", QRect(83, 35, 217, 21), Kind::Line},
        {"dianhua", "RzEdit9", u"电话：", QRect(83, 62, 217, 21), Kind::Line},
        {"dizhi", "RzEdit10", u"地址：", QRect(83, 89, 545, 21), Kind::Line},
        {"youbian", "RzEdit14", u"邮编：", QRect(409, 62, 121, 21), Kind::Line},
        {"beizhu", "RzRichEdit2", u"介绍：", QRect(83, 116, 545, 73), Kind::Text},
    };
    return table;
}

void openList(FDQuery &query)
{
    query.clearStatement();
    query.SQL.Add(QStringLiteral("select id,mingchen,fuzheren,dianhua,dizhi,youbian from wldw order by ID"));
    query.Open();
}

Record load(FDQuery &query, int id)
{
    query.clearStatement();
    query.SQL.Add(QStringLiteral("select id,") + columnList(fields()));
    // The key goes into the statement as a decimal integer, for example "where id=42".
    query.SQL.Add(QStringLiteral("From wldw where id=") + QString::number(id));
    query.Open();
    if (query.IsEmpty())
        throw DataError(QStringLiteral("作者 %1 已不存在").arg(id));
    return RecordRows::read(query, fields());
}

int save(FDQuery &query, const Record &author, std::optional<int> id)
{
    // With a key, the select narrows to that row; postRow's second argument is true only when
    // there is no key, meaning a new row.
    const QString sql = id ? QStringLiteral("select * from wldw where id =") + QString::number(*id) + u' '
                           : QStringLiteral("select * from wldw ");
    return query.postRow(sql, !id, [&] { RecordRows::write(query, fields(), author); });
}

void remove(FDCommand &command, int id)
{
    command.Params.clear();
    // Clearing Params first keeps values left by an earlier statement from binding here.
    command.CommandText = QStringLiteral("delete from wldw where id =") + QString::number(id);
    command.Execute();
}

}
