// The .xls reader: a workbook file is opened and the cells the imports read are taken as text.
#include "FuzzSupport.h"
#include "exchange/Workbook.h"
#include "platform/DataError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeScratch(data, size, ".xls");
    try {
        exchange::XlsReader reader;
        reader.open(path);
        // The imports read columns A to G from row 2 on; row 0 and column 0 lie outside.
        for (int row = 0; row <= 40; ++row)
            for (int column = 0; column <= 8; ++column)
                reader.cellText(row, column);
        reader.close();
    } catch (const DataError &) {
    }
    return 0;
}
