#pragma once
#include "platform/FDQuery.h"

#include <QWidget>

// The data module: never shown. Its working query serves the login and the exchange commands; the
// pages own their queries and list into none of these.
class Tshuju : public QWidget {
    Q_OBJECT
public:
    explicit Tshuju(FDConnection &connection, QWidget *parent = nullptr);

    FDQuery *FDQuery1; // working query: the login's lookups and the exchange commands

    void FormCreate(FDConnection &connection);
};
