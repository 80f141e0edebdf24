// The main window's author register: the editor above the list on "作者资料" and its commands.
#include "app/EditorPlacement.h"
#include "app/EditorState.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "app/formshuju.h"
#include "authors/AuthorStore.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

using placement::caption;
using placement::place;

namespace {
// The key of the author list's current row. The list query is shared by every page, so make sure it
// holds authors before a key from it is used on wldw.
int currentAuthorId()
{
    FDQuery *list = forms::shuju->FDQuery2;
    if (!list->Active() || list->fieldIndex(QStringLiteral("mingchen")) < 0 || list->Eof())
        throw DataError(QStringLiteral("作者列表中没有选中的作者"));
    return int(list->Fields(0).AsInteger());
}
} // namespace

void Tmain::setupAuthorPage()
{
    auto *editor = new QWidget(TabSheet2);
    editor->setObjectName(QStringLiteral("authorEditor"));
    editor->setFixedHeight(196);
    editor->setMinimumWidth(640);

    RzEdit12 = place<QLineEdit>(editor, "RzEdit12", 83, 8, 217, 21);
    RzBitBtn3 = place<QPushButton>(editor, "RzBitBtn3", 320, 5, 90, 28);
    RzBitBtn3->setText(QStringLiteral("保存"));
    RzBitBtn3->setToolTip(QStringLiteral("保存编辑区的作者：正在修改的作者被更新，新建的作者被添加（%1）")
                              .arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    authorEditorState = EditorState::create(editor, "authorEditorState", QRect(420, 8, 210, 21));
    RzEdit11 = place<QLineEdit>(editor, "RzEdit11", 83, 35, 217, 21);
    RzEdit9 = place<QLineEdit>(editor, "RzEdit9", 83, 62, 217, 21);
    RzEdit14 = place<QLineEdit>(editor, "RzEdit14", 409, 62, 121, 21);
    RzEdit10 = place<QLineEdit>(editor, "RzEdit10", 83, 89, 545, 21);
    RzRichEdit2 = place<QTextEdit>(editor, "RzRichEdit2", 83, 116, 545, 73);
    RzRichEdit2->setAcceptRichText(false);

    caption(editor, QStringLiteral("名称："), RzEdit12);
    caption(editor, QStringLiteral("作者："), RzEdit11);
    caption(editor, QStringLiteral("电话："), RzEdit9);
    caption(editor, QStringLiteral("邮编："), RzEdit14);
    caption(editor, QStringLiteral("地址："), RzEdit10);
    caption(editor, QStringLiteral("介绍："), RzRichEdit2);
    setTabOrder(RzEdit12, RzEdit11);
    setTabOrder(RzEdit11, RzEdit9);
    setTabOrder(RzEdit9, RzEdit14);
    setTabOrder(RzEdit14, RzEdit10);
    setTabOrder(RzEdit10, RzRichEdit2);
    setTabOrder(RzRichEdit2, RzBitBtn3);
    static_cast<QVBoxLayout *>(TabSheet2->layout())->insertWidget(0, editor);

    connect(wanglaisua, &QAction::triggered, this, guarded([this] { wanglaisuaExecute(); }));
    connect(wldwedit, &QAction::triggered, this, guarded([this] { wldweditExecute(); }));
    connect(wanglaidel, &QAction::triggered, this, guarded([this] { wanglaidelExecute(); }));
    connect(RzBitBtn3, &QPushButton::clicked, this, guarded([this] { RzBitBtn3Click(); }));
    connect(DBGridEh2, &DBGridEh::rowDoubleClicked, this, guarded([this] { wldweditExecute(); }));
}

void Tmain::wanglaisuaExecute()
{
    requireRight("wanglaisua");
    DBGridEh2->setDataSource(forms::shuju->FDQuery2);
    AuthorStore::openList(*forms::shuju->FDQuery2);
    const QStringList titles{QStringLiteral("名称"), QStringLiteral("作者"), QStringLiteral("电话"),
                             QStringLiteral("地址"), QStringLiteral("邮编")};
    for (int c = 0; c < titles.size(); ++c)
        DBGridEh2->setColumnTitle(c + 1, titles.at(c));
    const int widths[] = {0, 100, 80, 50, 250, 50};
    for (int c = 0; c < 6; ++c)
        DBGridEh2->setColumnWidth(c, widths[c]);
}

void Tmain::wldweditExecute()
{
    requireRight("wldwedit");
    // Nothing changes unless the row can be read: a half-set edit mode would let the next save
    // overwrite whichever author was loaded before.
    const int id = currentAuthorId();
    const AuthorStore::Author author = AuthorStore::load(*forms::shuju->FDQuery1, id);
    wldwe = true;
    wldwid = id;
    authorEditorLoaded = author.name;
    showEditorStates();
    RzEdit12->setText(author.name);
    RzEdit11->setText(author.author);
    RzEdit9->setText(author.phone);
    RzEdit10->setText(author.address);
    RzEdit14->setText(author.postcode);
    RzRichEdit2->setPlainText(author.introduction);
}

void Tmain::RzBitBtn3Click()
{
    requireRight(wldwe ? "RzBitBtn3/edit" : "RzBitBtn3/new");
    if (RzEdit12->text().isEmpty()) {
        Dialogs::showMessage(QStringLiteral("单位名称为空"));
        RzEdit12->setFocus();
        return;
    }
    AuthorStore::Author author;
    author.name = RzEdit12->text();
    author.author = RzEdit11->text();
    author.phone = RzEdit9->text();
    author.address = RzEdit10->text();
    author.postcode = RzEdit14->text();
    author.introduction = RzRichEdit2->toPlainText();
    AuthorStore::save(*forms::shuju->FDQuery1, author, wldwe ? std::optional<int>(wldwid) : std::nullopt);
    wldwe = false;
    showEditorStates();
    wanglaisua->trigger();
    RzEdit12->clear();
}

void Tmain::wanglaidelExecute()
{
    requireRight("wanglaidel");
    AuthorStore::remove(*forms::shuju->FDCommand1, currentAuthorId());
    Dialogs::showMessage(QStringLiteral("单位删除成功！"));
    wanglaisua->trigger();
}
