/*
 * Opens an ICU GB18030 converter owned by a unique_ptr whose deleter calls ucnv_close, so the
 * converter closes with its owner; a failed open throws DataError naming ICU's error.
 */
#pragma once
#include "platform/DataError.h"

#include <memory>
#include <unicode/ucnv.h>

namespace exchange {

struct ConverterCloser {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

inline Converter openGb18030()
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open("GB18030", &status));
    // Failure shows either in the status or in a null handle, so both are checked.
    if (U_FAILURE(status) || !converter)
        throw DataError(
            QStringLiteral("无法使用 GB18030 编码：%1").arg(QString::fromLatin1(u_errorName(status))));
    return converter;
}

} // namespace exchange
