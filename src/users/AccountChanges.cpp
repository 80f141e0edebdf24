/*
 * Checks and writes account changes inside one transaction each, so the checks and the write see
 * the same rows. inTransaction commits only when the work reports Done, rolls back on every other
 * result, and on an exception rolls back and rethrows. save refuses a name held by another account
 * and, for an existing account, one holding rights the actor lacks. remove refuses that case as
 * well as the last administrator. A newly added row is given an empty set of rights within the
 * same transaction.
 */
#include "users/AccountChanges.h"
#include "platform/FDCommand.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

namespace AccountChanges {
namespace {
bool exists(FDConnection &connection, int id)
{
    return connection.ExecSQLScalar(QStringLiteral("select count(*) from user where Id = ?"), {id}).toInt() >
           0;
}

bool nameTaken(FDConnection &connection, const QVariant &name, std::optional<int> id)
{
    // Example: saving account 5 passes id 5 so its own row is not counted; when adding, -1 is
    // passed instead.
    return connection
               .ExecSQLScalar(QStringLiteral("select count(*) from user where yonghu = ? and Id <> ?"),
                              {name, id.value_or(-1)})
               .toInt() > 0;
}

// What the account may do and the actor may not; nothing when the account is gone.
QList<Rights::Grant> above(FDConnection &connection, int id, int actor)
{
    return Rights::beyond(Rights::held(connection, actor), Rights::held(connection, id).effective());
}

template<typename Work>
Outcome inTransaction(FDConnection &connection, Work work)
{
    connection.StartTransaction();
    try {
        Outcome outcome = work();
        if (outcome.result == Result::Done)
            connection.Commit();
        else
            connection.Rollback();
        return outcome;
    } catch (...) {
        // Nothing written before the exception is kept.
        connection.Rollback();
        throw;
    }
}
} // namespace

Outcome save(FDQuery &query, const AccountStore::Account &account, std::optional<int> id, int actor)
{
    const std::optional<QString> hash = AccountStore::passwordHash(account); // outside the transaction: slow
    FDConnection &connection = *query.Connection();
    return inTransaction(connection, [&] {
        Outcome outcome;
        // An id whose row was deleted meanwhile counts as an add, so it skips the rights check and
        // starts with no right.
        const bool adding = !id || !exists(connection, *id);
        if (nameTaken(connection, account.values.value(QStringLiteral("yonghu")),
                      adding ? std::nullopt : id)) {
            outcome.result = Result::NameTaken;
            return outcome;
        }
        if (!adding) {
            outcome.lacking = above(connection, *id, actor);
            if (!outcome.lacking.isEmpty()) {
                outcome.result = Result::AccountAbove;
                return outcome;
            }
        }
        // Reached only when both checks passed; the key it returns is what the caller gets in id.
        outcome.id = AccountStore::save(query, account, id, hash);
        // Without rows an account would hold every right, as accounts of older files do.
        if (adding)
            Rights::startWithNone(connection, outcome.id);
        return outcome;
    });
}

Outcome remove(FDCommand &command, int id, int actor)
{
    FDConnection &connection = *command.Connection();
    return inTransaction(connection, [&] {
        Outcome outcome;
        outcome.id = id;
        // The rights check comes first, so an account that is both above the actor and the last
        // administrator reports AccountAbove.
        outcome.lacking = above(connection, id, actor);
        if (!outcome.lacking.isEmpty())
            outcome.result = Result::AccountAbove;
        else if (Rights::isLastAdministrator(connection, id))
            outcome.result = Result::LastAdministrator;
        else {
            AccountStore::remove(command, id);
            // The rights rows go in the same transaction as the account row, so they are committed
            // or rolled back together.
            Rights::forget(connection, id);
        }
        return outcome;
    });
}

}
