#include "tree/TreeFillThrd.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QTreeWidget>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Counts the loads started on a tree; only the newest may change it.
const char *const kGeneration = "_zendok_treeLoad";

// A key or parent key as the table's "PID = k" comparison would see it: integers, and reals
// without a fraction; anything else (null, text) matches no key.
std::optional<qint64> asKey(const QVariant &value)
{
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return qint64(d);
    }
    return std::nullopt;
}

} // namespace

TTreeFill::TTreeFill(QTreeWidget *ATreeView, FDConnection *AConn, const QString &ATable, const QString &ARootText,
                     const QString &AFieldIndex, const QString &AFieldPID, const QString &AFieldCaption)
    : TV(ATreeView), TableName(ATable), FieldIndex(AFieldIndex), FieldPID(AFieldPID), FieldCaption(AFieldCaption),
      RootText(ARootText), Conn(AConn), Ptr{0, ARootText}
{
    m_generation = TV ? TV->property(kGeneration).toULongLong() + 1 : 0;
    if (TV)
        TV->setProperty(kGeneration, m_generation);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

TTreeFill::~TTreeFill() { wait(); }

void TTreeFill::cancelPending(QTreeWidget *tree)
{
    if (tree)
        tree->setProperty(kGeneration, tree->property(kGeneration).toULongLong() + 1);
}

void TTreeFill::run() { Execute(); }

// Runs on the loader's thread: reads, orders, and hands the result to the user-interface thread.
void TTreeFill::Execute()
{
    QList<Loaded> rows;  // 'parent' unused here
    QList<int> parents;  // parent key per row, or -1 for a parent that matches no key
    QList<bool> hasKey;
    bool ok = true;
    QString error;
    try {
        if (!Conn)
            throw DataError(QStringLiteral("没有数据库连接"));
        // The whole read holds the connection, so no statement of the user-interface thread
        // runs between its steps. Table and column names are the program's own constants.
        auto guard = Conn->lock();
        FDQuery query(Conn);
        query.Open(QStringLiteral("Select * from %1 order by %2").arg(TableName, FieldIndex));
        const FDField key = query.FieldByName(FieldIndex);
        const FDField pid = query.FieldByName(FieldPID);
        const FDField caption = query.FieldByName(FieldCaption);
        while (!query.Eof()) {
            const std::optional<qint64> k = asKey(key.Value());
            const std::optional<qint64> p = asKey(pid.Value());
            // Keys outside the record's range, and key 0 (the root's), never become nodes.
            if (k && *k != 0 && *k >= INT_MIN && *k <= INT_MAX && p && *p >= INT_MIN && *p <= INT_MAX) {
                rows.append({int(*k), caption.AsString(), -1});
                parents.append(int(*p));
            }
            query.Next();
        }
    } catch (const DataError &e) {
        ok = false;
        error = e.message();
    } catch (const std::exception &e) {
        ok = false;
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        ok = false;
        error = QStringLiteral("未知错误");
    }
    QList<Loaded> nodes = ok ? AddTree(rows, parents) : QList<Loaded>();
    QMetaObject::invokeMethod(
        this, [this, nodes = std::move(nodes), ok, error] { apply(nodes, ok, error); }, Qt::QueuedConnection);
}

// Orders the rows reachable from the root depth-first, children in the order read: the order in
// which one "where PID = k" query per node would add them. Orphans and cycles are unreachable;
// a key already placed is never placed again.
QList<TTreeFill::Loaded> TTreeFill::AddTree(const QList<Loaded> &rows, const QList<int> &parents)
{
    QHash<int, QList<int>> children;
    for (int i = 0; i < rows.size(); ++i)
        children[parents.at(i)].append(i);

    struct Frame {
        int position; // in the result; -1 for the root
        int key;
        int next;
    };
    QList<Loaded> result;
    QSet<int> placed;
    std::vector<Frame> stack{{-1, 0, 0}};
    while (!stack.empty()) {
        const auto found = children.constFind(stack.back().key);
        if (found == children.constEnd() || stack.back().next >= found->size()) {
            stack.pop_back();
            continue;
        }
        const Loaded &row = rows.at(found->at(stack.back().next++));
        if (placed.contains(row.Index))
            continue;
        placed.insert(row.Index);
        result.append({row.Index, row.Caption, stack.back().position});
        stack.push_back({int(result.size() - 1), row.Index, 0});
    }
    return result;
}

// Runs on the user-interface thread: replaces the tree's nodes in one step.
void TTreeFill::apply(const QList<Loaded> &nodes, bool ok, const QString &error)
{
    const bool current = TV && TV->property(kGeneration).toULongLong() == m_generation;
    if (current) {
        TV->clear();
        // Built detached and inserted once, so the view sees one insertion however large the tree.
        auto *root = TTreeUtils::newNode(Ptr, 0, 0, TTreeUtils::nodeIcon(0, 0));
        const QIcon icon = TTreeUtils::nodeIcon(1, 2);
        QList<QTreeWidgetItem *> items;
        items.reserve(nodes.size());
        for (const Loaded &node : nodes) {
            auto *item = TTreeUtils::newNode({node.Index, node.Caption}, 1, 2, icon);
            (node.parent < 0 ? root : items.at(node.parent))->addChild(item);
            items.append(item);
        }
        TV->addTopLevelItem(root);
        if (ok)
            TV->expandAll();
        else
            Dialogs::error(QStringLiteral("读取图书分类出错：") + error);
    }
    Q_EMIT done(current, ok);
}
