/*
 * Runs CommandText with Params through the connection's ExecSQL; an unbound command throws
 * DataError.
 */
#include "platform/FDCommand.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"

void FDCommand::Execute()
{
    if (!m_connection)
        throw DataError(QStringLiteral("命令没有数据库连接"));
    m_connection->ExecSQL(CommandText, Params);
}
