#include "widgets/EditorState.h"

#include <QFontMetrics>
#include <QLabel>

namespace EditorState {

QLabel *create(QWidget *editor, const char *name, const QRect &box)
{
    auto *label = new QLabel(editor);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(box);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: #1d3f7a; }"));
    return label;
}

void show(QLabel *label, bool loaded, const QString &loadedRecord)
{
    if (!label)
        return;
    const QString text = loaded ? QStringLiteral("正在修改：") + loadedRecord : QStringLiteral("新建");
    // Names may carry line breaks; the label has one line.
    const QString line = QString(text).replace(u'\n', u' ').replace(u'\r', u' ');
    label->setText(label->fontMetrics().elidedText(line, Qt::ElideRight, label->width()));
    label->setToolTip(text);
}

}
