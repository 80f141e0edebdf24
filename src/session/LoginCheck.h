#pragma once
#include <QString>
#include <optional>

class FDQuery;

struct LoggedInAccount {
    int id = 0;
    QString name;
};

// Finds the account whose user name is exactly `name` and whose stored hash matches `password`.
// Several accounts may share a name: the first (by key) whose password matches wins.
std::optional<LoggedInAccount> checkLogin(FDQuery &query, const QString &name, const QString &password);
