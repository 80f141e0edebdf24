#pragma once
#include <QString>

class FDConnection;

// Opens "Zendok.db" in the working folder, restores it from the start-up copy "Zendok.tmp", or
// creates and seeds it. A "Zendok.db" that holds nothing at all counts as missing. Errors of the
// data layer propagate as DataError.
namespace DataFile {

// The five CREATE TABLE statements, in the order they run.
const QStringList &createStatements();

struct OpenResult {
    bool created = false;
    QString firstStartMessage; // shown once after the database was created
};

OpenResult open(FDConnection &connection);

}
