/*
 * An event filter that lets typing in a control pass only for the characters in `accepted`,
 * Backspace and Enter. Any other typed character swallows the whole key press with a beep, and
 * text committed through an input method is refused.
 */
#include "books/NumericKeyFilter.h"
#include "platform/Shell.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

NumericKeyFilter::NumericKeyFilter(const QString &accepted, QObject *parent)
    : QObject(parent), m_accepted(accepted)
{
}

bool NumericKeyFilter::accepts(const QString &accepted, QChar c)
{
    // Only Latin-1 characters can pass, even when `accepted` holds others.
    return c.unicode() <= 255 && (c == u'\b' || c == u'\r' || accepted.contains(c));
}

bool NumericKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete)
            return false; // a key, not a typed character
        QString text = key->text();
        if (text.isEmpty())
            return false;
        // Backspace and Enter are mapped to "\b" and "\r", so they pass whatever text the key
        // carries.
        if (key->key() == Qt::Key_Backspace)
            text = QStringLiteral("\b");
        else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            text = QStringLiteral("\r");
        for (QChar c : text) {
            if (!accepts(m_accepted, c)) {
                Shell::beep();
                return true;
            }
        }
        return false;
    }
    if (event->type() == QEvent::InputMethod) {
        auto *input = static_cast<QInputMethodEvent *>(event);
        // Committed input-method text is refused whatever it holds; events without committed text
        // pass.
        if (!input->commitString().isEmpty()) {
            Shell::beep();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
