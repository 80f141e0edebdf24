#include "widgets/RecordEditor.h"
#include "platform/DataError.h"
#include "platform/NumberText.h"
#include "widgets/EditorPlacement.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTextEdit>
#include <algorithm>

namespace RecordEditor {
namespace {
QWidget *make(QWidget *editor, const RecordField &field)
{
    const QRect &box = field.box;
    switch (field.kind) {
    case RecordField::Kind::Text: {
        auto *text = placement::place<QTextEdit>(editor, field.objectName, box.x(), box.y(), box.width(),
                                                 box.height());
        text->setAcceptRichText(false);
        return text;
    }
    case RecordField::Kind::Date: {
        auto *picker = placement::place<QDateEdit>(editor, field.objectName, box.x(), box.y(), box.width(),
                                                   box.height());
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy/M/d"));
        picker->setDate(QDate::currentDate()); // a new record is most often of today
        return picker;
    }
    case RecordField::Kind::Password: {
        auto *line = placement::place<QLineEdit>(editor, field.objectName, box.x(), box.y(), box.width(),
                                                 box.height());
        line->setEchoMode(QLineEdit::Password);
        return line;
    }
    case RecordField::Kind::Line:
    case RecordField::Kind::Number:
        break;
    }
    return placement::place<QLineEdit>(editor, field.objectName, box.x(), box.y(), box.width(), box.height());
}

// "图书金额：" names the field in a message as "图书金额".
QString fieldName(const RecordField &field)
{
    QString name = captionOf(field);
    while (name.endsWith(u'：') || name.endsWith(u':'))
        name.chop(1);
    return name;
}
} // namespace

QWidget *control(const QWidget *editor, const RecordField &field)
{
    return editor->findChild<QWidget *>(QLatin1String(field.objectName), Qt::FindDirectChildrenOnly);
}

void build(QWidget *editor, const QList<RecordField> &fields)
{
    for (const RecordField &field : fields) {
        QWidget *widget = make(editor, field);
        placement::caption(editor, captionOf(field), widget, field.captionCentred ? widget->height() : 21);
    }
}

void orderTabsByPlace(QWidget *editor, const QList<RecordField> &fields, QWidget *last)
{
    QList<QWidget *> order;
    for (const RecordField &field : fields)
        order.append(control(editor, field));
    std::stable_sort(order.begin(), order.end(), [](const QWidget *a, const QWidget *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    order.append(last);
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void fill(QWidget *editor, const QList<RecordField> &fields, const Record &record)
{
    for (const RecordField &field : fields) {
        const QVariant value = record.value(QLatin1String(field.column));
        QWidget *widget = control(editor, field);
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
            const double number = value.toString().trimmed().toDouble(&ok);
            if (!ok)
                throw DataError(QStringLiteral("'%1' 不是有效的%2").arg(value.toString(), fieldName(field)));
            value = number;
        }
        record.insert(QLatin1String(field.column), value);
    }
    return record;
}

}
