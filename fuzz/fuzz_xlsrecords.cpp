// The .xls records read beside FreeXL (formula results, booleans) and the compound file they come
// from, without FreeXL and its probe child, so that the fuzzer runs at full speed. The input is
// taken both as a compound file and as a bare workbook stream.
#include "FuzzSupport.h"
#include "exchange/CompoundFile.h"
#include "exchange/XlsFormulaCells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const exchange::CompoundFile compound(bytes);
    for (const QString &name : {QStringLiteral("Workbook"), QStringLiteral("Book")}) {
        const QByteArray stream = compound.stream(name);
        if (!stream.isEmpty() && !compound.isSound())
            fuzz::fail("a stream read from a compound file that is not sound");
        exchange::xlsFormulaCells(stream, QStringLiteral("作者"));
    }
    const QHash<quint64, QString> cells = exchange::xlsFormulaCells(bytes, QString());
    for (auto cell = cells.cbegin(); cell != cells.cend(); ++cell)
        if ((cell.key() >> 32) == 0 || (cell.key() & 0xFFFFFFFFu) == 0)
            fuzz::fail("a cell outside the sheet");
    return 0;
}
