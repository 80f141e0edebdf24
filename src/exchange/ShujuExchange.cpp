// The data module's comma-separated text routines, over the exchange core.
#include "app/formshuju.h"
#include "exchange/AuthorExchange.h"
#include "exchange/CsvText.h"

void Tshuju::Query2CSV(FDQuery *Query, const QString &AFile) { exchange::Query2CSV(*Query, AFile); }

exchange::ImportResult Tshuju::SaveToDB(FDQuery *Query, const QString &AFile,
                                        const exchange::ImportProgress &progress)
{
    return exchange::SaveToDB(*Query, AFile, progress);
}
