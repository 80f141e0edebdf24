// The date text reader (dates typed, stored, or read from files), and the workbook's date rules:
// number formats that show dates, and date serials.
#include "FuzzSupport.h"
#include "books/DateText.h"
#include "exchange/Workbook.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    if (const std::optional<QDate> date = DateText::parse(text)) {
        if (!date->isValid())
            fuzz::fail("an invalid date was accepted", text);
        // What the program stores must read back as the same day.
        const QString stored = DateText::toStored(*date);
        if (DateText::parse(stored) != date)
            fuzz::fail("a stored date does not read back", stored);
    }
    exchange::workbooktext::isDateFormat(text);
    if (size >= sizeof(double)) {
        double serial;
        std::memcpy(&serial, data, sizeof serial);
        exchange::workbooktext::fromSerial(serial, false);
        exchange::workbooktext::fromSerial(serial, true);
        exchange::workbooktext::number(serial);
    }
    return 0;
}
