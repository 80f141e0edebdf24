#pragma once
#include "platform/FDCommand.h"
#include "platform/FDQuery.h"

#include <QWidget>
#include <memory>

// The data module: never shown. Its working query serves the login and the exchange commands; the
// pages own their queries and list into none of these.
class Tshuju : public QWidget {
    Q_OBJECT
public:
    explicit Tshuju(FDConnection &connection, QWidget *parent = nullptr);

    FDQuery *FDQuery1; // working query: lookups, editor loads and saves, exports
    FDCommand *FDCommand1;
    FDQuery *FDQuery2; // list query behind the grids
    FDQuery *FDQuery3; // attachment strip

    void FormCreate(FDConnection &connection);

private:
    std::unique_ptr<FDCommand> m_command;
};
