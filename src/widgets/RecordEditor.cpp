/*
 * Builds an editor page from a list of RecordField descriptions and moves values between its
 * controls and a Record. build makes one control per field as a direct child of the editor: a
 * multi-line TextBox, a date picker, or a line edit (masked for passwords). Each control is named
 * by the field's objectName and placed with its caption in an EditorGrid made from the extra boxes
 * plus every field box. control finds a control again by that name, so fill, read and
 * orderTabsByPlace only work after build has run with the same fields. fill and read pick their
 * branch by the control's class, and read turns Number fields into doubles, throwing DataError
 * when the text is not a number.
 */
#include "widgets/RecordEditor.h"
#include "platform/DataError.h"
#include "platform/NumberText.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

namespace RecordEditor {
namespace {

// Several lines of text that ask for their design height and give it up down to two lines.
class TextBox : public QTextEdit {
public:
    // The field's design box height is kept as the preferred height; the width stays whatever
    // QTextEdit proposes.
    TextBox(QWidget *parent, int designHeight) : QTextEdit(parent), m_designHeight(designHeight) {}
    QSize sizeHint() const override { return {QTextEdit::sizeHint().width(), m_designHeight}; }
    QSize minimumSizeHint() const override
    {
        // The frame and the document margin count on both sides. The least height is two text
        // lines plus these, never more than the design height. With lineSpacing 17, frameWidth 1
        // and margin 4 that is 34 + 2 + 8 = 44, but a box designed 30 high stays at 30.
        const int frame = 2 * frameWidth() + 2 * int(document()->documentMargin());
        return {QTextEdit::minimumSizeHint().width(),
                qMin(m_designHeight, 2 * fontMetrics().lineSpacing() + frame)};
    }

private:
    int m_designHeight;
};

// Narrow lines stay wide enough to read a few characters.
constexpr int LeastLineWidth = 60;

// Text and Date return from inside the switch; Password, Line and Number fall out of it into the
// shared line edit below, which only a password then masks.
QWidget *make(QWidget *editor, const RecordField &field)
{
    const QString name = QString::fromLatin1(field.objectName);
    switch (field.kind) {
    case RecordField::Kind::Text: {
        auto *text = new TextBox(editor, field.box.height());
        text->setObjectName(name);
        text->setAcceptRichText(false);
        return text;
    }
    case RecordField::Kind::Date: {
        auto *picker = new QDateEdit(editor);
        picker->setObjectName(name);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy/M/d"));
        picker->setDate(QDate::currentDate()); // a new record is most often of today
        return picker;
    }
    case RecordField::Kind::Password:
    case RecordField::Kind::Line:
    case RecordField::Kind::Number:
        break;
    }
    auto *line = new QLineEdit(editor);
    line->setObjectName(name);
    // The least width is the smaller of the design width and LeastLineWidth. A box designed 40
    // wide may shrink to 40, while one designed 200 wide shrinks only to 60.
    line->setMinimumWidth(qMin(field.box.width(), LeastLineWidth));
    if (field.kind == RecordField::Kind::Password)
        line->setEchoMode(QLineEdit::Password);
    return line;
}

// "图书金额：" names the field in a message as "图书金额".
QString fieldName(const RecordField &field)
{
    QString name = captionOf(field);
    // It loops so a caption ending in several colons loses all of them, full-width or ASCII alike;
    // a caption with none comes back unchanged.
    while (name.endsWith(u'：') || name.endsWith(u':'))
        name.chop(1);
    return name;
}
} // namespace

QWidget *control(const QWidget *editor, const RecordField &field)
{
    // Only direct children are searched because make parents every control to editor itself; a
    // same-named widget nested deeper is not returned. When nothing matches, the result is null.
    return editor->findChild<QWidget *>(QLatin1String(field.objectName), Qt::FindDirectChildrenOnly);
}

EditorGrid build(QWidget *editor, const QList<RecordField> &fields, const QList<QRect> &more)
{
    // The page's own boxes come first and the field boxes after them, so the grid's rows and
    // columns account for every control that will be placed in it.
    QList<QRect> boxes = more;
    for (const RecordField &field : fields)
        boxes.append(field.box);
    EditorGrid grid(editor, boxes);
    // Lines of text take the width the window has to spare; a date keeps the width it needs.
    for (const RecordField &field : fields)
        grid.place(make(editor, field), field.box, captionOf(field), field.kind != RecordField::Kind::Date,
                   field.captionCentred);
    return grid;
}

void orderTabsByPlace(QWidget *editor, const QList<RecordField> &fields, QWidget *last)
{
    QList<RecordField> byPlace = fields;
    // A stable sort keeps the fields' list order wherever readsBefore puts neither box first.
    std::stable_sort(byPlace.begin(), byPlace.end(), [](const RecordField &a, const RecordField &b) {
        return EditorGrid::readsBefore(a.box, b.box);
    });
    QList<QWidget *> order;
    for (const RecordField &field : byPlace)
        order.append(control(editor, field));
    order.append(last);
    // Each control is chained to the next, so tab goes through the fields in reading order and
    // ends at last.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void fill(QWidget *editor, const QList<RecordField> &fields, const Record &record)
{
    for (const RecordField &field : fields) {
        const QVariant value = record.value(QLatin1String(field.column));
        QWidget *widget = control(editor, field);
        // The checks run in a fixed order: the text box, then the date, then a password line
        // (cleared), then any other line. A Number field is written through plainNumber and the
        // rest as plain text.
        if (auto *text = qobject_cast<QTextEdit *>(widget))
            text->setPlainText(value.toString());
        else if (auto *picker = qobject_cast<QDateEdit *>(widget))
            picker->setDate(value.toDate());
        else if (auto *line = qobject_cast<QLineEdit *>(widget);
                 line && field.kind == RecordField::Kind::Password)
            line->clear(); // a stored password is never shown
        else if (line)
            line->setText(field.kind == RecordField::Kind::Number ? plainNumber(value.toDouble())
                                                                  : value.toString());
    }
}

Record read(const QWidget *editor, const QList<RecordField> &fields)
{
    Record record;
    for (const RecordField &field : fields) {
        QWidget *widget = control(editor, field);
        QVariant value;
        if (auto *text = qobject_cast<QTextEdit *>(widget))
            value = text->toPlainText();
        else if (auto *picker = qobject_cast<QDateEdit *>(widget))
            value = picker->date();
        else if (auto *line = qobject_cast<QLineEdit *>(widget))
            value = line->text();
        if (field.kind == RecordField::Kind::Number) {
            bool ok = false;
            // Surrounding spaces are trimmed, so " 12.5 " reads as 12.5. Empty text fails the
            // conversion and throws too: for the caption "图书金额：" and the text "abc", the message
            // reads "'abc' 不是有效的图书金额".
            const double number = value.toString().trimmed().toDouble(&ok);
            if (!ok)
                throw DataError(QStringLiteral("'%1' 不是有效的%2").arg(value.toString(), fieldName(field)));
            value = number;
        }
        // Each value is stored under the field's column name, the same key fill reads from.
        record.insert(QLatin1String(field.column), value);
    }
    return record;
}

}
