#include "session/Rights.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

namespace Rights {
namespace {

int index(Area area) { return int(area) - int(Area::Books); }

bool validArea(qint64 number) { return number >= int(Area::Books) && number <= int(Area::System); }

bool tableExists(FDConnection &connection)
{
    return connection
               .ExecSQLScalar(QStringLiteral(
                   "select count(*) from sqlite_master where type='table' and name='quanxian'"))
               .toInt() > 0;
}

// An account may save rights when it has no rows at all, or its row of "6系统管理" opens the area
// and ticks modify: the same rule as AccountRights::allows.
const QString administrators = QStringLiteral("select count(*) from user u where u.Id <> ? and ("
                                              " not exists (select 1 from quanxian q where q.userid = u.Id)"
                                              " or exists (select 1 from quanxian q where q.userid = u.Id "
                                              "and q.quyu = 6 and q.chakan <> 0 and q.xiugai <> 0))");

// Replaces the account's rows by the 20 flags; the caller holds the transaction.
void writeRows(FDConnection &connection, int account, const AccountRights &rights)
{
    connection.ExecSQL(QStringLiteral("delete from quanxian where userid = ?"), {account});
    for (Area area : Areas)
        connection.ExecSQL(
            QStringLiteral("insert into quanxian(userid, quyu, chakan, xinzeng, xiugai, shanchu) "
                           "values(?, ?, ?, ?, ?, ?)"),
            {account, int(area), int(rights.stored(area, Right::View)), int(rights.stored(area, Right::Add)),
             int(rights.stored(area, Right::Modify)), int(rights.stored(area, Right::Delete))});
}

} // namespace

QString areaName(Area area)
{
    switch (area) {
    case Area::Books:
        return QStringLiteral("2图书列表");
    case Area::Authors:
        return QStringLiteral("3作者资料");
    case Area::Accounts:
        return QStringLiteral("4用户维护");
    case Area::NewBooks:
        return QStringLiteral("5新增图书");
    case Area::System:
        return QStringLiteral("6系统管理");
    }
    return {};
}

QString rightName(Right right)
{
    switch (right) {
    case Right::View:
        return QStringLiteral("查看");
    case Right::Add:
        return QStringLiteral("新增");
    case Right::Modify:
        return QStringLiteral("修改");
    case Right::Delete:
        return QStringLiteral("删除");
    }
    return {};
}

AccountRights AccountRights::all()
{
    AccountRights rights;
    for (auto &area : rights.m_flags)
        area.fill(true);
    return rights;
}

AccountRights AccountRights::none() { return {}; }

bool AccountRights::stored(Area area, Right right) const { return m_flags[index(area)][int(right)]; }

void AccountRights::set(Area area, Right right, bool on) { m_flags[index(area)][int(right)] = on; }

bool AccountRights::allows(Area area, Right right) const
{
    return stored(area, Right::View) && stored(area, right);
}

AccountRights AccountRights::effective() const
{
    AccountRights rights;
    for (Area area : Areas)
        for (int r = 0; r < RightCount; ++r)
            rights.set(area, Right(r), allows(area, Right(r)));
    return rights;
}

QList<Grant> beyond(const AccountRights &holder, const AccountRights &rights)
{
    QList<Grant> grants;
    for (Area area : Areas)
        for (int r = 0; r < RightCount; ++r)
            if (rights.stored(area, Right(r)) && !holder.allows(area, Right(r)))
                grants.append({area, Right(r)});
    return grants;
}

QString describe(const QList<Grant> &grants)
{
    QStringList areas;
    for (Area area : Areas) {
        QStringList names;
        for (const Grant &grant : grants)
            if (grant.area == area)
                names << rightName(grant.right);
        if (!names.isEmpty())
            areas << QStringLiteral("“%1”的%2").arg(areaName(area), names.join(u'、'));
    }
    return areas.join(u'；');
}

const QList<Command> &commands()
{
    using enum Area;
    using enum Right;
    static const QList<Command> map{
        // 2图书列表: the book list, its search, and the category tree.
        {"htshua", Books, View},           // page switch to "图书列表"
        {"htcha", Books, View},            // search
        {"acAdd", Books, Add},             // add category
        {"acAddChild", Books, Add},        // add child category
        {"acEdit", Books, Modify},         // rename category (starts the in-place edit)
        {"TreeView1/edit", Books, Modify}, // the in-place rename when it ends
        {"TreeView1/drop", Books, Modify}, // move category by dragging
        {"acDelete", Books, Delete},       // delete category
        {"htdel", Books, Delete},          // delete book from the list
        {"pldaochu", Books, View},         // export the books' files to a folder
        // 3作者资料: the author register.
        {"wanglaisua", Authors, View},       // page switch to "作者资料"
        {"daochu", Authors, View},           // export
        {"RzBitBtn3/new", Authors, Add},     // save of a new author
        {"daoru", Authors, Add},             // import from text or XML
        {"daoexcl", Authors, Add},           // import from a workbook
        {"wldwedit", Authors, Modify},       // load into the editor
        {"RzBitBtn3/edit", Authors, Modify}, // save of a loaded author
        {"wanglaidel", Authors, Delete},
        // 4用户维护: the accounts.
        {"yonghushua", Accounts, View},   // page switch to "用户列表"
        {"RzBitBtn4/new", Accounts, Add}, // save of a new account
        {"yonghuedit", Accounts, Modify},
        {"RzBitBtn4/edit", Accounts, Modify},
        {"yonghdel", Accounts, Delete},
        // 5新增图书: the book editor and the attachments.
        {"ht2shua", NewBooks, View}, // page switch to "新增图书"
        {"hetongadd", NewBooks, Add},
        {"RzBitBtn2/new", NewBooks, Add}, // save of a new book
        {"addfu", NewBooks, Add},         // attach files
        {"fuadd", NewBooks, Add},
        {"pldaoru", NewBooks, Add}, // import a folder of e-books
        {"hetongedit", NewBooks, Modify},
        {"RzBitBtn2/edit", NewBooks, Modify},
        {"fuedit", NewBooks, Modify},
        {"ht2del", NewBooks, Delete},
        {"fudel", NewBooks, Delete},
        {"yuedu", NewBooks, View}, // the reader, like opening a file
        // 6系统管理: rights, backup and the import of categories.
        {"quanxian", System, View},    // page switch to "权限设置"
        {"beifen", System, View},      // backup
        {"daofenlei", System, Add},    // import of categories
        {"RzButton1", System, Modify}, // save rights
        {"huifu", System, Modify},     // restore
        {"yasuo", System, Modify},     // compaction of the database file
        {"suoyin", System, Modify},    // rebuild of the full-text index
    };
    return map;
}

std::optional<Command> command(const QString &name)
{
    for (const Command &c : commands())
        if (name == QLatin1String(c.name))
            return c;
    return std::nullopt;
}

QString createStatement()
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS quanxian (userid integer NOT NULL,quyu integer NOT NULL,"
        "chakan integer NOT NULL,xinzeng integer NOT NULL,xiugai integer NOT NULL,"
        "shanchu integer NOT NULL,PRIMARY KEY (userid, quyu))");
}

void ensureTable(FDConnection &connection)
{
    // Only a file without the table is written to: one that has it opens untouched.
    if (!tableExists(connection))
        connection.ExecSQL(createStatement());
}

AccountRights load(FDConnection &connection, int account)
{
    if (!tableExists(connection))
        return AccountRights::all();
    FDQuery query(&connection);
    query.Params = {account};
    query.Open(
        QStringLiteral("select quyu, chakan, xinzeng, xiugai, shanchu from quanxian where userid = ?"));
    if (query.IsEmpty())
        return AccountRights::all();
    AccountRights rights = AccountRights::none();
    for (query.First(); !query.Eof(); query.Next()) {
        const qint64 number = query.Fields(0).AsInteger();
        if (!validArea(number))
            continue;
        for (int r = 0; r < RightCount; ++r)
            rights.set(Area(number), Right(r), query.Fields(1 + r).AsInteger() != 0);
    }
    return rights;
}

AccountRights held(FDConnection &connection, int account)
{
    if (connection.ExecSQLScalar(QStringLiteral("select count(*) from user where Id = ?"), {account})
            .toInt() == 0)
        return AccountRights::none();
    return load(connection, account);
}

void startWithNone(FDConnection &connection, int account)
{
    ensureTable(connection);
    writeRows(connection, account, AccountRights::none());
}

int administratorCount(FDConnection &connection, std::optional<int> except)
{
    // A key no account has stands for "leave none out".
    const QVariant left = except ? QVariant(*except) : QVariant(qint64(-1));
    if (!tableExists(connection))
        return connection.ExecSQLScalar(QStringLiteral("select count(*) from user where Id <> ?"), {left})
            .toInt();
    return connection.ExecSQLScalar(administrators, {left}).toInt();
}

SaveResult save(FDConnection &connection, int account, const AccountRights &rights, std::optional<int> saver,
                QList<Grant> *lacking)
{
    ensureTable(connection);
    connection.StartTransaction();
    try {
        SaveResult result = SaveResult::Saved;
        QList<Grant> refused;
        if (connection.ExecSQLScalar(QStringLiteral("select count(*) from user where Id = ?"), {account})
                .toInt() == 0) {
            result = SaveResult::NoAccount;
        } else {
            const AccountRights holder = saver ? held(connection, *saver) : AccountRights::all();
            const QList<Grant> above = beyond(holder, load(connection, account).effective());
            const QList<Grant> given = beyond(holder, rights);
            if (!above.isEmpty()) {
                result = SaveResult::AccountAbove;
                refused = above;
            } else if (!given.isEmpty()) {
                result = SaveResult::BeyondSaver;
                refused = given;
            } else if (!rights.allows(Area::System, Right::Modify) &&
                       administratorCount(connection, account) == 0) {
                result = SaveResult::LastAdministrator;
            }
        }
        if (result != SaveResult::Saved) {
            connection.Rollback();
            if (lacking)
                *lacking = refused;
            return result;
        }
        writeRows(connection, account, rights);
        connection.Commit();
        return SaveResult::Saved;
    } catch (...) {
        connection.Rollback();
        throw;
    }
}

bool isLastAdministrator(FDConnection &connection, int account)
{
    return load(connection, account).allows(Area::System, Right::Modify) &&
           administratorCount(connection, account) == 0;
}

void forget(FDConnection &connection, int account)
{
    if (tableExists(connection))
        connection.ExecSQL(QStringLiteral("delete from quanxian where userid = ?"), {account});
}

}
