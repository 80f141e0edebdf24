#pragma once
#include "tree/TreeUtils.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>
#include <vector>

class FDConnection;
class QTreeWidget;

// One complete reload of the category tree. The thread reads the whole table in one query under
// the connection's lock and orders the reachable categories depth-first; the user-interface
// thread then replaces the tree's nodes in one step. A load applies only if no later load of the
// same tree was started meanwhile. Starts at construction and deletes itself when done.
class TTreeFill final : public QThread {
    Q_OBJECT
public:
    TTreeFill(QTreeWidget *ATreeView, FDConnection *AConn, const QString &ATable, const QString &ARootText,
              const QString &AFieldIndex, const QString &AFieldPID, const QString &AFieldCaption);
    ~TTreeFill() override;

    QPointer<QTreeWidget> TV; // touched on the user-interface thread only
    QString TableName;
    QString FieldIndex;
    QString FieldPID;
    QString FieldCaption;
    QString RootText;
    FDConnection *Conn;
    TNodeData Ptr; // the root's record

    // Makes every load of this tree that has not been applied yet give up its result.
    static void cancelPending(QTreeWidget *tree);

Q_SIGNALS:
    // On the user-interface thread, once the result was applied to the tree or given up.
    void done(bool applied, bool ok);

protected:
    void run() override;

private:
    struct Row {
        int key;
        int parent; // the parent's key
        QString caption;
    };
    struct Loaded {
        int Index;
        QString Caption;
        int parent; // position of the parent in the list; -1 for the root
    };
    void Execute();
    static QList<Loaded> AddTree(std::vector<Row> &rows);
    void apply(const QList<Loaded> &nodes, bool ok, const QString &error);

    quint64 m_generation;
};
