/*
 * Runs a callback and shows any exception it throws in an error box instead of letting it
 * propagate.
 */
#include "platform/Guard.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"

void runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const DataError &e) {
        Dialogs::error(e.message());
    } catch (const std::exception &e) {
        Dialogs::error(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Dialogs::error(QStringLiteral("未知错误"));
    }
}
