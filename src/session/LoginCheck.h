#pragma once
#include <QString>
#include <optional>

class FDQuery;

struct LoggedInAccount {
    int id = 0;
    QString name;
};

// Finds the account whose user name is exactly `name` and whose stored hash matches `password`.
// Files of earlier releases may hold several accounts of one name: the first (by key) whose
// password matches wins. A name that matches no account costs one password check all the same.
std::optional<LoggedInAccount> checkLogin(FDQuery &query, const QString &name, const QString &password);
