#pragma once
#include "tree/CategoryStore.h"

#include <QPointer>
#include <QString>
#include <QThread>

class FDConnection;
class CategoryTreeView;

// One complete reload of the category tree. The thread reads and orders the whole table through
// CategoryStore, building the flat array off the user-interface thread, which then only hands the
// array to the view's model and expands it. A load applies only if no later load of the same tree
// was started meanwhile. Starts at construction and deletes itself when done.
class TTreeFill final : public QThread {
    Q_OBJECT
public:
    TTreeFill(CategoryTreeView *ATreeView, FDConnection *AConn, const QString &ATable,
              const QString &ARootText, const QString &AFieldIndex, const QString &AFieldPID,
              const QString &AFieldCaption);
    ~TTreeFill() override;

    // Makes every load of this tree that has not been applied yet give up its result.
    static void cancelPending(CategoryTreeView *tree);

Q_SIGNALS:
    // On the user-interface thread, once the result was applied to the tree or given up.
    void done(bool applied, bool ok);

protected:
    void run() override;

private:
    void apply(Result<CategoryTree> &loaded);

    QPointer<CategoryTreeView> TV; // touched on the user-interface thread only
    FDConnection *Conn;
    CategoryTable m_names;
    QString RootText;
    quint64 m_generation;
};
