#include "widgets/EditorState.h"

#include <QLabel>
#include <QResizeEvent>

namespace EditorState {
namespace {

// Shows as much of its text as its width holds, ending in "…" when cut, and again after every
// resize; the width is the editor's to give, never asked for by a long text.
class StateLabel : public QLabel {
public:
    explicit StateLabel(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setWhole(const QString &text)
    {
        m_whole = text;
        elide();
    }
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("正在修改：…")),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_whole, Qt::ElideRight, width())); }
    QString m_whole;
};

} // namespace

QLabel *create(QWidget *editor, const char *name)
{
    auto *label = new StateLabel(editor);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: #1d3f7a; }"));
    return label;
}

void show(QLabel *label, bool loaded, const QString &loadedRecord)
{
    auto *state = dynamic_cast<StateLabel *>(label);
    if (!state)
        return;
    const QString text = loaded ? QStringLiteral("正在修改：") + loadedRecord : QStringLiteral("新建");
    // Names may carry line breaks; the label has one line.
    state->setWhole(QString(text).replace(u'\n', u' ').replace(u'\r', u' '));
    state->setToolTip(text);
}

}
