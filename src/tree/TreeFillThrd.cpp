#include "tree/TreeFillThrd.h"
#include "platform/Dialogs.h"
#include "tree/CategoryModel.h"
#include "tree/CategoryTreeView.h"

#include <memory>

namespace {
// Counts the loads started on a tree; only the newest may change it.
const char *const kGeneration = "_zendok_treeLoad";
} // namespace

TTreeFill::TTreeFill(CategoryTreeView *ATreeView, FDConnection *AConn, const QString &ATable,
                     const QString &ARootText, const QString &AFieldIndex, const QString &AFieldPID,
                     const QString &AFieldCaption)
    : TV(ATreeView), Conn(AConn), m_names{ATable, AFieldIndex, AFieldPID, AFieldCaption}, RootText(ARootText)
{
    m_generation = TV ? TV->property(kGeneration).toULongLong() + 1 : 0;
    if (TV)
        TV->setProperty(kGeneration, m_generation);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

TTreeFill::~TTreeFill() { wait(); }

void TTreeFill::cancelPending(CategoryTreeView *tree)
{
    if (tree)
        tree->setProperty(kGeneration, tree->property(kGeneration).toULongLong() + 1);
}

// Runs on the loader's thread: reads, orders, and hands the result to the user-interface thread.
void TTreeFill::run()
{
    auto loaded = std::make_shared<Result<CategoryTree>>(Failure(QStringLiteral("没有数据库连接")));
    if (Conn) {
        try {
            *loaded = CategoryStore(*Conn, m_names).read(RootText);
        } catch (const std::exception &e) {
            *loaded = Failure(QString::fromLocal8Bit(e.what()));
        }
    }
    QMetaObject::invokeMethod(
        this, [this, loaded] { apply(*loaded); }, Qt::QueuedConnection);
}

// Runs on the user-interface thread: replaces the tree's nodes in one step. A failed read leaves the
// root alone, collapsed.
void TTreeFill::apply(Result<CategoryTree> &loaded)
{
    const bool current = TV && TV->property(kGeneration).toULongLong() == m_generation;
    if (current) {
        if (loaded) {
            TV->categories()->replace(std::move(*loaded));
            TV->expandAll();
        } else {
            TV->categories()->replace(CategoryTree::fromRows(RootText, {}));
            Dialogs::error(QStringLiteral("读取图书分类出错：") + loaded.error());
        }
    }
    Q_EMIT done(current, loaded.ok());
}
