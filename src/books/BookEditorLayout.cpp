// The fields of the page "新增图书", placed where the book editor has always had them.
#include "app/EditorPlacement.h"
#include "app/EditorState.h"
#include "app/Formmain.h"
#include "books/NumericKeyFilter.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

using placement::caption;
using placement::place;

namespace {
// Makes a date field with a calendar popup at the fixed size 121×21, shown as year/month/day
// without leading zeros, so the starting date reads 2015/3/3.
QDateEdit *datePicker(QWidget *parent, const char *name, int x, int y)
{
    auto *picker = place<QDateEdit>(parent, name, x, y, 121, 21);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy/M/d"));
    picker->setDate(QDate(2015, 3, 3));
    return picker;
}
} // namespace

void Tmain::createBookEditor(QWidget *page)
{
    auto *editor = new QWidget(page);
    editor->setObjectName(QStringLiteral("bookEditor"));
    // The height is fixed, so the page's layout gives any extra height to what follows the editor.
    // The minimum width keeps the right-hand column, which reaches x 864 (669 + 195), inside the
    // editor.
    editor->setFixedHeight(196);
    editor->setMinimumWidth(870);

    // Each place call sets absolute x, y, width and height inside the editor. The left column's
    // rows sit 27 pixels apart, at y 8, 35, 62, 89 and 116.
    RzEdit5 = place<QLineEdit>(editor, "RzEdit5", 83, 8, 217, 21);
    RzEdit1 = place<QLineEdit>(editor, "RzEdit1", 83, 35, 217, 21);
    RzEdit2 = place<QLineEdit>(editor, "RzEdit2", 83, 62, 217, 21);
    RzEdit6 = place<QLineEdit>(editor, "RzEdit6", 83, 89, 545, 21);
    RzRichEdit1 = place<QTextEdit>(editor, "RzRichEdit1", 83, 116, 545, 73);
    RzRichEdit1->setAcceptRichText(false);
    RzDateTimePicker1 = datePicker(editor, "RzDateTimePicker1", 409, 8);
    RzDateTimePicker2 = datePicker(editor, "RzDateTimePicker2", 620, 8);
    RzEdit4 = place<QLineEdit>(editor, "RzEdit4", 409, 35, 152, 21);
    // The amount starts at 0, not empty.
    RzEdit4->setText(QStringLiteral("0"));
    RzEdit3 = place<QLineEdit>(editor, "RzEdit3", 409, 62, 219, 21);

    caption(editor, QStringLiteral("图书编号："), RzEdit5);
    caption(editor, QStringLiteral("标题："), RzEdit1);
    caption(editor, QStringLiteral("出版社："), RzEdit2);
    caption(editor, QStringLiteral("存放位置："), RzEdit6);
    // The summary's caption is given the summary's height as well, since that box spans several
    // rows.
    caption(editor, QStringLiteral("摘要："), RzRichEdit1, RzRichEdit1->height());
    caption(editor, QStringLiteral("收藏日期："), RzDateTimePicker1);
    caption(editor, QStringLiteral("发行日期："), RzDateTimePicker2);
    caption(editor, QStringLiteral("图书金额："), RzEdit4);
    caption(editor, QStringLiteral("作者："), RzEdit3);

    RzBitBtn2 = place<QPushButton>(editor, "RzBitBtn2", 669, 67, 90, 28);
    RzBitBtn2->setText(QStringLiteral("保存"));
    RzBitBtn2->setToolTip(QStringLiteral("保存编辑区的图书：正在修改的图书被更新，新建的图书被添加（%1）")
                              .arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    // Above the save button, in the free corner right of the dates.
    bookEditorState = EditorState::create(editor, "bookEditorState", QRect(669, 38, 195, 21));
    RzBitBtn1 = place<QPushButton>(editor, "RzBitBtn1", 669, 133, 90, 28);
    // Text and tooltip are copied from addfu once; later changes to them are not followed, only
    // its enabled state is.
    RzBitBtn1->setText(addfu->text());
    RzBitBtn1->setToolTip(addfu->toolTip());
    // The click triggers the action, so the button and addfu's other triggers reach the same
    // handler.
    connect(RzBitBtn1, &QPushButton::clicked, addfu, [this] { addfu->trigger(); });
    // Mirrors addfu's enabled state on each change of the action.
    connect(addfu, &QAction::changed, RzBitBtn1, [this] { RzBitBtn1->setEnabled(addfu->isEnabled()); });
    RzCheckBox1 = place<QCheckBox>(editor, "RzCheckBox1", 784, 138, 80, 21);
    RzCheckBox1->setText(QStringLiteral("仅图片"));
    RzEdit7 = place<QLineEdit>(editor, "RzEdit7", 803, 70, 54, 21);
    RzEdit7->setText(QStringLiteral("1000"));
    RzEdit8 = place<QLineEdit>(editor, "RzEdit8", 803, 97, 54, 21);
    RzEdit8->setText(QStringLiteral("800"));
    // Each label sits 34 pixels left of its box, 32 wide and right-aligned: for RzEdit7 at x 803,
    // the label spans x 769 to 801.
    for (QLineEdit *edit : {RzEdit7, RzEdit8}) {
        auto *label = new QLabel(edit == RzEdit7 ? QStringLiteral("宽：") : QStringLiteral("高："), editor);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(edit->x() - 34, edit->y(), 32, 21);
    }

    // Numeric keystrokes only, with the beep for anything else.
    RzEdit4->installEventFilter(new NumericKeyFilter(QStringLiteral("-.0123456789"), RzEdit4));
    // Width and height take digits and a point only; unlike the amount, they take no minus sign.
    RzEdit7->installEventFilter(new NumericKeyFilter(QStringLiteral(".0123456789"), RzEdit7));
    RzEdit8->installEventFilter(new NumericKeyFilter(QStringLiteral(".0123456789"), RzEdit8));
    // Text from an input method arrives as input method events, not as the key presses the filter
    // sees, so input methods are switched off for these fields.
    for (QLineEdit *edit : {RzEdit4, RzEdit7, RzEdit8})
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);

    // The page must already have a layout; the editor is appended to it.
    page->layout()->addWidget(editor);
}
