#include "tree/TreeFillThrd.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QTreeWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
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

TTreeFill::TTreeFill(QTreeWidget *ATreeView, FDConnection *AConn, const QString &ATable,
                     const QString &ARootText, const QString &AFieldIndex, const QString &AFieldPID,
                     const QString &AFieldCaption)
    : TV(ATreeView), TableName(ATable), FieldIndex(AFieldIndex), FieldPID(AFieldPID),
      FieldCaption(AFieldCaption), RootText(ARootText), Conn(AConn), Ptr{0, ARootText}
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
    std::vector<Row> rows;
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
        const auto column = [&query](const QString &name) {
            query.FieldByName(name); // throws for a missing column
            return query.fieldIndex(name);
        };
        const int key = column(FieldIndex);
        const int pid = column(FieldPID);
        const int caption = column(FieldCaption);
        const auto take = [&](const QVariant &keyValue, const QVariant &pidValue,
                              const QVariant &captionValue) {
            const std::optional<qint64> k = asKey(keyValue);
            const std::optional<qint64> p = asKey(pidValue);
            // Keys outside the record's range, and key 0 (the root's), never become nodes.
            if (k && *k != 0 && *k >= INT_MIN && *k <= INT_MAX && p && *p >= INT_MIN && *p <= INT_MAX)
                rows.push_back({int(*k), int(*p), FDField::textOf(captionValue)});
        };
        // The rows the open has already read, then the rest straight from the statement.
        for (int r = 0; r < query.fetchedCount(); ++r)
            take(query.value(r, key), query.value(r, pid), query.value(r, caption));
        query.readRemainingRaw([&](sqlite3_stmt *row) {
            take(sqlitebind::columnValue(row, key), sqlitebind::columnValue(row, pid),
                 sqlitebind::columnValue(row, caption));
        });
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
    QList<Loaded> nodes = ok ? AddTree(rows) : QList<Loaded>();
    QMetaObject::invokeMethod(
        this, [this, nodes = std::move(nodes), ok, error] { apply(nodes, ok, error); }, Qt::QueuedConnection);
}

// Orders the rows reachable from the root depth-first, children in the order read: the order in
// which one "where PID = k" query per node would add them. Orphans and cycles are unreachable;
// a key already placed is never placed again.
QList<TTreeFill::Loaded> TTreeFill::AddTree(std::vector<Row> &rows)
{
    // Row positions grouped by parent key, each group in the order read.
    std::vector<int> byParent(rows.size());
    std::iota(byParent.begin(), byParent.end(), 0);
    std::stable_sort(byParent.begin(), byParent.end(),
                     [&rows](int a, int b) { return rows[size_t(a)].parent < rows[size_t(b)].parent; });
    QHash<int, std::pair<int, int>> children; // parent key -> [first, last) in byParent
    children.reserve(qsizetype(rows.size()));
    for (int i = 0; i < int(byParent.size()); ++i) {
        auto &range = children[rows[size_t(byParent[size_t(i)])].parent];
        if (range.first == range.second)
            range.first = i;
        range.second = i + 1;
    }

    struct Frame {
        int position; // in the result; -1 for the root
        int next;     // in byParent
        int end;
    };
    const auto frameFor = [&children](int position, int key) {
        const auto found = children.constFind(key);
        return found == children.constEnd() ? Frame{position, 0, 0}
                                            : Frame{position, found->first, found->second};
    };
    QList<Loaded> result;
    result.reserve(qsizetype(rows.size()));
    QSet<int> placed;
    placed.reserve(qsizetype(rows.size()));
    std::vector<Frame> stack{frameFor(-1, 0)};
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next >= top.end) {
            stack.pop_back();
            continue;
        }
        Row &row = rows[size_t(byParent[size_t(top.next++)])];
        if (placed.contains(row.key))
            continue;
        placed.insert(row.key);
        result.append({row.key, std::move(row.caption), top.position});
        stack.push_back(frameFor(int(result.size() - 1), row.key));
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
