/*
 * Hashes passwords and checks them against stored hashes in libsodium's Argon2id string format.
 * Both hash and verify call initSodium first; its static result makes sodium_init run only once,
 * and if that failed, every later call throws again.
 */
#include "platform/DataError.h"
#include "security/PasswordHash.h"

#include <sodium.h>

namespace PasswordHash {
namespace {
void initSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw DataError(QStringLiteral("无法初始化密码库"));
}
} // namespace

QString hash(const QString &password)
{
    initSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw DataError(QStringLiteral("内存不足，无法计算密码摘要"));
    // crypto_pwhash_str writes a NUL-terminated ASCII string, so reading it as Latin-1 keeps it
    // byte for byte.
    return QString::fromLatin1(out);
}

bool isHash(const QString &stored) { return stored.startsWith(QLatin1String("$argon2id$")); }

bool verify(const QString &stored, const QString &password)
{
    // A stored value without the Argon2id prefix never matches, even if it equals the typed
    // password.
    if (!isHash(stored))
        return false;
    initSodium();
    const QByteArray hashed = stored.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(hashed.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}
}
