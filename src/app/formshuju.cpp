#include "app/formshuju.h"

Tshuju::Tshuju(FDConnection &connection, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shuju"));
    setWindowTitle(QStringLiteral("数据中心"));
    auto makeQuery = [this](const char *name) {
        auto *query = new FDQuery(nullptr, this);
        query->setObjectName(QString::fromLatin1(name));
        return query;
    };
    FDQuery1 = makeQuery("FDQuery1");
    m_command = std::make_unique<FDCommand>();
    FDCommand1 = m_command.get();
    FDQuery2 = makeQuery("FDQuery2");
    FDQuery3 = makeQuery("FDQuery3");
    FormCreate(connection);
}

void Tshuju::FormCreate(FDConnection &connection)
{
    for (FDQuery *query : {FDQuery1, FDQuery2, FDQuery3})
        query->SetConnection(&connection);
    FDCommand1->SetConnection(&connection);
}
