// The .xlsx reader: the zip package, its relationships, shared strings, styles and first sheet.
#include "FuzzSupport.h"
#include "exchange/Workbook.h"
#include "platform/DataError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeScratch(data, size, ".xlsx");
    try {
        // Through the chooser, as the imports open a workbook.
        std::unique_ptr<exchange::WorkbookReader> reader = exchange::openWorkbook(path);
        for (int row = 0; row <= 40; ++row)
            for (int column = 0; column <= 8; ++column)
                reader->cellText(row, column);
        reader->close();
    } catch (const DataError &) {
    }
    return 0;
}
