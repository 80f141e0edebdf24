/*
 * Moves the process into a fresh temporary folder for one test and moves it back afterwards. It
 * also opens a second connection, reads single values and builds paths under the test data folder.
 */
#include "coresupport/CoreTestSupport.h"

#include <QDir>

TempWorkFolder::TempWorkFolder() : m_previous(QDir::currentPath())
{
    // An unusable folder stops the whole run, because later tests would otherwise write into the
    // previous directory.
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
        qFatal("cannot make a temporary working folder");
}

TempWorkFolder::~TempWorkFolder() { QDir::setCurrent(m_previous); }

std::unique_ptr<FDConnection> openSecondConnection(const QString &key)
{
    auto connection = std::make_unique<FDConnection>();
    connection->Params.Add(QStringLiteral("Database=Zendok.db"));
    connection->Params.Add(QStringLiteral("Password=") + key);
    connection->Open();
    return connection;
}

QVariant scalar(FDConnection &connection, const QString &sql) { return connection.ExecSQLScalar(sql); }

QString testData(const QString &relative) { return QStringLiteral(ZENDOK_TEST_DATA "/") + relative; }
