/*
 * Builds the hidden data module: one named query, owned by the widget, bound to the session's
 * connection in FormCreate before the constructor returns.
 */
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
    FormCreate(connection);
}

void Tshuju::FormCreate(FDConnection &connection) { FDQuery1->SetConnection(&connection); }
