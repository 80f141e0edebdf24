/*
 * Keeps the single program-wide set of limits as a static, created on first call.
 */
#include "exchange/ImportLimits.h"

namespace exchange {

ImportLimits &importLimits()
{
    static ImportLimits limits;
    return limits;
}

} // namespace exchange
