#pragma once
#include "platform/Result.h"
#include "tree/CategoryTree.h"

#include <QString>

class FDConnection;

// Where the categories are kept: the table and its key, parent-key and caption columns. The names
// are the program's own constants, never a user's text.
struct CategoryTable {
    QString table;
    QString key;
    QString parent;
    QString caption;
};

// The category table's statements: the complete read and the edits of the tree. Every value a user
// typed is bound. A statement that the database refuses comes back as the failure with its
// message; a fault while reading the children of a category being deleted throws DataError.
class CategoryStore {
public:
    CategoryStore(FDConnection &connection, CategoryTable names);

    // Reads the whole table in one statement under the connection's lock and orders it as
    // CategoryTree::fromRows does. Safe on the loader's thread.
    Result<CategoryTree> read(const QString &rootText) const;

    // Inserts a category under `parentKey` (0: the top level); the key the table gave it. The key
    // comes from the table's AUTOINCREMENT, never that of a deleted category, whose books keep it.
    Result<int> add(int parentKey, const QString &caption);
    Result<void> rename(int key, const QString &caption);
    Result<void> move(int key, int parentKey);
    // Deletes the category with all its descendants, every one after its own children, in one
    // transaction: either the whole subtree goes or none of it. Key 0 and keys seen before are
    // skipped, so a damaged table can neither reach the top level nor loop.
    Result<void> removeWithDescendants(int key);

    // The last statement built by an add, rename or move.
    const QString &lastStatement() const { return m_lastStatement; }

private:
    Result<void> run(const QString &sql, const QVariantList &values);
    Result<void> removeBelow(qint64 key, QSet<qint64> &visited);

    FDConnection &m_connection;
    CategoryTable m_names;
    QString m_lastStatement;
};
