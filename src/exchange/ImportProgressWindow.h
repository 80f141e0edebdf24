#pragma once
#include "exchange/ImportResult.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QWidget;

// Progress of a long import. Nothing appears for an import that ends within half a second; after
// that a modal progress window shows the row reached and the events are processed a few times a
// second, so the program keeps painting while no command can start in the middle of the import.
class ImportProgressWindow {
public:
    // `unit` names what the numbers count: "行" (file lines, worksheet rows) or "条记录".
    ImportProgressWindow(QWidget *parent, QString unit);
    ~ImportProgressWindow();
    ImportProgressWindow(const ImportProgressWindow &) = delete;
    ImportProgressWindow &operator=(const ImportProgressWindow &) = delete;

    exchange::ImportProgress callback();
    void step(int row);
    void close();
    bool shown() const { return m_dialog != nullptr; }

private:
    QPointer<QWidget> m_parent;
    QElapsedTimer m_started;
    QElapsedTimer m_updated;
    QString m_unit;
    QPointer<QProgressDialog> m_dialog;
};
