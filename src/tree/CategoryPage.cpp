/*
 * Builds the category page's controls for the window, connects the actions and tree signals to
 * handlers that forward to a CategoryCommands, and owns the loader that fills the tree. The
 * constructor makes the caption bar and the labels first, because CategoryCommands is handed the
 * widgets they create. load() replaces the loader, hands it to the commands and starts the fill.
 * reload() and unload() act on whichever loader is current.
 */
#include "tree/CategoryPage.h"
#include "platform/Guard.h"
#include "tree/CategoryCommands.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"
#include "widgets/ActionButton.h"
#include "widgets/ElidedLabel.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

// The caption edit and the four value labels are declared before m_captionBar and m_labels, so
// their nullptr defaults run before makeCaptionBar and makeLabels assign them. Declared after,
// those defaults would overwrite the widgets that CategoryCommands receives below.
CategoryPage::CategoryPage(PageContext context, QAction *refreshBooks, std::function<void()> showBooks,
                           QWidget *window)
    : QObject(window), m_context(std::move(context)), m_showBooks(std::move(showBooks)),
      m_actions(CategoryActions::make(window)), m_tree(new CategoryTreeView(window)),
      m_captionBar(makeCaptionBar(window)), m_labels(makeLabels(window))
{
    setObjectName(QStringLiteral("categoryPage"));
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setMinimumWidth(100);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_commands = new CategoryCommands(
        m_context,
        {m_tree, m_captionEdit, m_nodeCaption, m_nodeIndex, m_parentCaption, m_parentIndex, refreshBooks},
        this);
    wire();
}

QWidget *CategoryPage::makeCaptionBar(QWidget *window)
{
    auto *bar = new QWidget(window);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("请输入标题:"), bar);
    title->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; }"));
    // Both add actions take the new category's name from this edit, as its tooltip tells the user.
    m_captionEdit = new QLineEdit(QStringLiteral("图书分类"), bar);
    m_captionEdit->setObjectName(QStringLiteral("edtCaption"));
    m_captionEdit->setMinimumWidth(80);
    m_captionEdit->setMaximumWidth(150);
    m_captionEdit->setToolTip(QStringLiteral("“添加分类”和“添加子分类”用这个名称"));
    row->addWidget(title);
    row->addWidget(m_captionEdit);
    row->addWidget(actionButton(bar, "btnAdd", m_actions.add));
    row->addWidget(actionButton(bar, "btnAddChild", m_actions.addChild));
    return bar;
}

QWidget *CategoryPage::makeLabels(QWidget *window)
{
    auto *labels = new QWidget(window);
    auto *grid = new QGridLayout(labels);
    grid->setContentsMargins(8, 4, 8, 4);
    const QString captions[] = {QStringLiteral("分类名称："), QStringLiteral("分类编号："),
                                QStringLiteral("上级分类："), QStringLiteral("上级编号：")};
    const char *names[] = {"lblNodeCaption", "lblNodeIndex", "lblParentCaption", "lblParentIndex"};
    // These point at the member fields, so the loop stores each label it makes where
    // CategoryCommands will find it; the three arrays match by index.
    QLabel **values[] = {&m_nodeCaption, &m_nodeIndex, &m_parentCaption, &m_parentIndex};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(captions[i], labels), i, 0);
        // A long category name ends in "…" here instead of widening the window.
        auto *value = new ElidedLabel(labels);
        value->setText(QStringLiteral("请选择"));
        value->setObjectName(QString::fromLatin1(names[i]));
        *values[i] = value;
        grid->addWidget(value, i, 1);
    }
    grid->setColumnStretch(1, 1);
    return labels;
}

void CategoryPage::wire()
{
    // Pairs each action with the member function it triggers, so the loop below connects all four
    // the same way.
    const std::pair<QAction *, void (CategoryPage::*)()> commands[] = {
        {m_actions.add, &CategoryPage::acAddExecute},
        {m_actions.addChild, &CategoryPage::acAddChildExecute},
        {m_actions.remove, &CategoryPage::acDeleteExecute},
        {m_actions.edit, &CategoryPage::acEditExecute},
    };
    // The handler is captured through a copy: clang before 16 cannot capture a structured binding.
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this, guarded([this, run = handler] { (this->*run)(); }));
    // A mouse press makes a node current before it selects it, so the change handler listens to the
    // selection itself: by then the selected node is the one clicked.
    connect(m_tree, &CategoryTreeView::selectedNodeChanged, this, guarded([this] { TreeView1Change(); }));
    connect(m_tree, &QTreeView::clicked, this, guarded([this] { TreeView1Click(); }));
    // These two signals carry arguments, so the lambda takes them and captures copies into the
    // call it hands to runGuarded.
    connect(m_tree, &CategoryTreeView::dropped, this,
            [this](const QModelIndex &target) { runGuarded([this, target] { TreeView1DragDrop(target); }); });
    connect(m_tree, &CategoryTreeView::edited, this, [this](const QModelIndex &node, const QString &text) {
        runGuarded([this, node, text] { TreeView1Edited(node, text); });
    });
    // The request's position is in viewport coordinates, so it is mapped from the viewport, not
    // from the tree, to place the menu at the cursor.
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_actions.treeMenu->popup(m_tree->viewport()->mapToGlobal(pos)); });
}

void CategoryPage::load(std::function<void()> loaded)
{
    // A second load() drops the previous loader first; before the first load this deletes null,
    // which does nothing.
    delete m_loader;
    m_loader =
        new TTreeUtils(m_tree, &m_context.connection, QStringLiteral("hetongfenname"), QStringLiteral("ID"),
                       QStringLiteral("PID"), QStringLiteral("Caption"), QStringLiteral("图书分类"), this);
    m_loader->setObjectName(QStringLiteral("TreeUtil"));
    // SingleShotConnection disconnects after the first emission, so `loaded` runs once for this
    // load and not again when reload() refills the tree.
    connect(
        m_loader, &TTreeUtils::loadFinished, this, [run = std::move(loaded)] { runGuarded(run); },
        Qt::SingleShotConnection);
    // Replaces the loader the commands held, which was just deleted, before the fill starts.
    m_commands->setTree(m_loader);
    m_loader->FillTree();
}

void CategoryPage::reload()
{
    // Before load() or after unload() there is no loader, so a reload does nothing.
    if (m_loader)
        m_loader->FillTree();
}

void CategoryPage::unload()
{
    delete m_loader;
    m_loader = nullptr;
}

int CategoryPage::selectedCategory() const { return m_loader ? m_loader->getSelNodeIndex() : -1; }

QString CategoryPage::selectedCaption() const { return m_loader ? m_loader->getSelNodeCaption() : QString(); }

void CategoryPage::acAddExecute() { m_commands->add(); }
void CategoryPage::acAddChildExecute() { m_commands->addChild(); }
void CategoryPage::acEditExecute() { m_commands->edit(); }
void CategoryPage::acDeleteExecute() { m_commands->remove(); }
void CategoryPage::TreeView1Change() { m_commands->selectionChanged(); }
void CategoryPage::TreeView1DragDrop(const QModelIndex &target) { m_commands->dropped(target); }
void CategoryPage::TreeView1Edited(const QModelIndex &node, const QString &text)
{
    m_commands->edited(node, text);
}

void CategoryPage::TreeView1Click()
{
    // Calling an empty std::function throws std::bad_function_call, so a page built without
    // showBooks ignores clicks.
    if (m_showBooks)
        m_showBooks();
}
