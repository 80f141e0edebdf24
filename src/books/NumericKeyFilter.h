#pragma once
#include <QObject>
#include <QString>

// Lets through only the typed characters of a set (plus backspace and carriage return) with a code
// of at most 255; anything else typed is dropped with the message beep. Keys that type nothing
// (arrows, Delete, Home) pass. Input-method text is refused as a whole.
class NumericKeyFilter : public QObject {
    Q_OBJECT
public:
    NumericKeyFilter(const QString &accepted, QObject *parent);
    static bool accepts(const QString &accepted, QChar c);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_accepted;
};
