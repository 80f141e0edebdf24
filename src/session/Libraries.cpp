/*
 * Gathers the About window's list of libraries, with their licences. Most versions come from the
 * linked libraries at run time, while ICU's and libjpeg's come from headers at build time.
 */
#include "session/Libraries.h"

#include <QtGlobal>
#include <cstdio>
#include <freexl.h>
#include <jpeglib.h>
#include <poppler/qt6/poppler-version.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unicode/uversion.h>

namespace {
// libjpeg-turbo writes its version as a number: 2001005 is 2.1.5.
QString jpegVersion()
{
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
    constexpr int n = LIBJPEG_TURBO_VERSION_NUMBER;
    // Major is n / 1000000, minor n / 1000 % 1000 and patch n % 1000, so 3000001 gives "3.0.1".
    return QStringLiteral("%1.%2.%3").arg(n / 1000000).arg(n / 1000 % 1000).arg(n % 1000);
#else
    // Without libjpeg-turbo's macro, the plain libjpeg version number is shown as it stands.
    return QString::number(JPEG_LIB_VERSION);
#endif
}
} // namespace

QList<Library> usedLibraries()
{
    // QuaZip is given an empty version, which the About window shows as none reported.
    return {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("LGPL-3.0")},
        {QStringLiteral("SQLCipher（SQLite）"), QString::fromLatin1(sqlite3_libversion()),
         QStringLiteral("BSD-3-Clause（SQLite：公有领域）")},
        {QStringLiteral("libsodium"), QString::fromLatin1(sodium_version_string()), QStringLiteral("ISC")},
        {QStringLiteral("libjpeg-turbo"), jpegVersion(), QStringLiteral("IJG、BSD-3-Clause、Zlib")},
        {QStringLiteral("Poppler"), Poppler::Version::string(), QStringLiteral("GPL-2.0-or-later")},
        {QStringLiteral("ICU"), QStringLiteral(U_ICU_VERSION), QStringLiteral("Unicode-3.0")},
        {QStringLiteral("FreeXL"), QString::fromLatin1(freexl_version()),
         QStringLiteral("MPL-1.1、GPL-2.0-or-later、LGPL-2.1-or-later 任选")},
        {QStringLiteral("QuaZip"), QString(), QStringLiteral("LGPL-2.1-or-later（含静态链接例外）")},
    };
}
