#pragma once
#include "security/DatabaseKey.h"

#include <QString>

class FDConnection;

// Opens "Zendok.db" in the working folder, restores it from the start-up copy "Zendok.tmp", or
// creates and seeds it. A "Zendok.db" that holds nothing at all counts as missing. Errors of the
// data layer propagate as DataError.
//
// The key is the setting ZENDOK_DB_KEY (the built-in key by default). A file that does not open
// with it but may be one of ours under a password of the owner's opens with the password asked
// through `askPassword`; a failed try changes neither file, and a file that only needs its password
// is never taken for a damaged one (nothing is restored over it). Without an asker such a file is
// an error, as is one that is damaged or no database at all.
namespace DataFile {

// The five CREATE TABLE statements, in the order they run.
const QStringList &createStatements();

struct OpenResult {
    bool created = false;
    QString firstStartMessage{}; // shown once after the database was created
    bool gaveUp = false;         // the password was asked and not given: nothing was opened
};

OpenResult open(FDConnection &connection, const DatabaseKey::Ask &askPassword = {});

}
