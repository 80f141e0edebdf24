#pragma once
#include "session/Rights.h"
#include "users/AccountStore.h"

class FDCommand;
class FDConnection;

// Saving and deleting accounts on behalf of the logged-in account, with the rights that go with
// them. An account never acts on one that may do what it may not: setting that account's password
// would hand it those rights.
namespace AccountChanges {

enum class Result {
    Done,
    AccountAbove,      // the account holds rights the actor lacks (listed in `lacking`): nothing written
    LastAdministrator, // deleting it would leave nobody who may save rights: nothing deleted
    NameTaken,         // another account has the name: nothing written (a login names one account)
};
struct Outcome {
    Result result = Result::Done;
    int id = 0; // the saved row's key
    QList<Rights::Grant> lacking;
};

// Saves the editor's account as AccountStore::save does, in one transaction. A row it adds (also
// in place of one deleted meanwhile) starts with no right.
Outcome save(FDQuery &query, const AccountStore::Account &account, std::optional<int> id, int actor);
// Deletes the account and its rights in one transaction.
Outcome remove(FDCommand &command, int id, int actor);

}
