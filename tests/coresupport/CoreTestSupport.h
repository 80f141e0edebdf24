#pragma once
#include "platform/FDConnection.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

// Test helpers that need no widget: the widget-free suites link only these and the core library.

// A fresh temporary working folder for one test; the previous current folder comes back after.
class TempWorkFolder {
public:
    TempWorkFolder();
    ~TempWorkFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// A second connection to the working folder's database, for reading back what the program wrote.
std::unique_ptr<FDConnection> openSecondConnection(const QString &key = QStringLiteral("Wirmal.Qex"));
QVariant scalar(FDConnection &connection, const QString &sql);
QString testData(const QString &relative); // a file under tests/data
