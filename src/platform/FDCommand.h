#pragma once
#include <QString>
#include <QVariantList>

class FDConnection;

// A statement without a result on the shared connection.
class FDCommand {
public:
    explicit FDCommand(FDConnection *connection = nullptr) : m_connection(connection) {}
    FDConnection *Connection() const { return m_connection; }
    void SetConnection(FDConnection *connection) { m_connection = connection; }

    QString CommandText;
    QVariantList Params;
    void Execute();

private:
    FDConnection *m_connection;
};
