#include "platform/PinyinCollation.h"
#include "platform/DataError.h"

#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include <QByteArray>
#include <cstring>

namespace PinyinCollation {
namespace {

int compare(void *collator, int leftBytes, const void *left, int rightBytes, const void *right)
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(static_cast<UCollator *>(collator), static_cast<const char *>(left), leftBytes,
                         static_cast<const char *>(right), rightBytes, &status);
    if (U_SUCCESS(status))
        return int(result);
    // A sort must never stop on one odd value: fall back to the bytes' order.
    const int common = std::memcmp(left, right, size_t(leftBytes < rightBytes ? leftBytes : rightBytes));
    return common != 0 ? common : leftBytes - rightBytes;
}

void release(void *collator) { ucol_close(static_cast<UCollator *>(collator)); }

bool registered(sqlite3 *db)
{
    // SQLite resolves a collation while it prepares a statement and refuses an unknown one.
    const QByteArray probe = QByteArrayLiteral("SELECT 'a' < 'b' COLLATE ") + Name;
    sqlite3_stmt *stmt = nullptr;
    const bool ok = sqlite3_prepare_v2(db, probe.constData(), int(probe.size()), &stmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(stmt);
    return ok;
}

} // namespace

void ensure(sqlite3 *db)
{
    if (registered(db))
        return;
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open("zh@collation=pinyin", &status);
    if (U_SUCCESS(status))
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        throw DataError(QStringLiteral("无法按拼音排序：系统的 ICU 排序规则不可用（%1）")
                            .arg(QString::fromLatin1(u_errorName(status))));
    }
    // SQLite owns the collator from here on and closes it with the connection; not when this fails.
    const int rc = sqlite3_create_collation_v2(db, Name, SQLITE_UTF8, collator, compare, release);
    if (rc != SQLITE_OK) {
        ucol_close(collator);
        throw DataError(QStringLiteral("无法按拼音排序：%1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
}

} // namespace PinyinCollation
