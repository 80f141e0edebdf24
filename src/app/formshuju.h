#pragma once
#include "platform/FDCommand.h"
#include "platform/FDQuery.h"

#include <QWidget>
#include <memory>

// The shared data module: never shown; holds the queries and the command every page shares.
class Tshuju : public QWidget {
    Q_OBJECT
public:
    explicit Tshuju(FDConnection &connection, QWidget *parent = nullptr);

    FDQuery *FDQuery1; // working query: lookups, editor loads and saves, exports
    FDCommand *FDCommand1;
    FDQuery *FDQuery2; // list query behind the grids
    FDQuery *FDQuery3; // attachment strip
    FDQuery *FDQuery4;
    FDQuery *FDQuery5;

    void FormCreate(FDConnection &connection);

private:
    std::unique_ptr<FDCommand> m_command;
};
