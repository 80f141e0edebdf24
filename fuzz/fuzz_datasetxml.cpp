// The XML author file loader: any bytes give a data set or a DataError, nothing else.
#include "FuzzSupport.h"
#include "exchange/DatasetXml.h"
#include "platform/DataError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const exchange::Dataset set = exchange::parseDatasetXml(fuzz::bytes(data, size));
        for (const QVariantList &row : set.rows)
            if (row.size() != set.fields.size())
                fuzz::fail("a row does not hold one value per field");
    } catch (const DataError &) {
    }
    return 0;
}
