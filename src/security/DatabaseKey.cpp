#include "security/DatabaseKey.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "security/SecretBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <sodium.h>
#include <sqlite3.h>

namespace DatabaseKey {

QString builtInKey() { return QStringLiteral("Wirmal.Qex"); }

namespace {

constexpr std::size_t keyBytes = 32;  // SQLCipher's AES-256 key
constexpr std::size_t saltBytes = 16; // SQLCipher's salt, the file's first bytes
static_assert(saltBytes == crypto_pwhash_SALTBYTES);

struct Level {
    unsigned char mark; // the salt's first byte
    unsigned long long passes;
    std::size_t memory;
};
// libsodium's memory for sensitive data, with one pass more than its 4: a guess costs more than a
// hundred times what SQLCipher's PBKDF2 costs (the benchmark's row), a few seconds per try.
constexpr Level standardLevel{0xA2, crypto_pwhash_OPSLIMIT_SENSITIVE + 1, crypto_pwhash_MEMLIMIT_SENSITIVE};
constexpr Level quickLevel{0xA1, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
constexpr Level levels[] = {standardLevel, quickLevel};

std::atomic<Cost> g_cost{Cost::Standard};

const Level *levelOf(const unsigned char *salt)
{
    for (const Level &level : levels)
        if (level.mark == salt[0])
            return &level;
    return nullptr;
}

// "x'<key><salt>'" in hex: SQLCipher's form of a raw key that also sets the salt of a new file.
QString rawKey(const Level &level, const unsigned char *salt, const QString &password)
{
    QString typed = password;
    const SecretBytes secret = SecretBytes::takeUtf8(typed);
    SecretBytes key(keyBytes);
    if (crypto_pwhash(key.data(), keyBytes, secret.chars(), secret.size(), salt, level.passes, level.memory,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw DataError(
            QStringLiteral("内存不足，无法由数据库密码计算密钥（需要 %1 MB）。").arg(level.memory >> 20));
    SecretBytes hex((keyBytes + saltBytes) * 2 + 1);
    sodium_bin2hex(reinterpret_cast<char *>(hex.data()), keyBytes * 2 + 1, key.data(), keyBytes);
    sodium_bin2hex(reinterpret_cast<char *>(hex.data()) + keyBytes * 2, saltBytes * 2 + 1, salt, saltBytes);
    return QStringLiteral("x'") + QLatin1StringView(hex.chars(), qsizetype(hex.size() - 1)) + u'\'';
}

} // namespace

void setCost(Cost cost) { g_cost = cost; }

QString newKeyForPassword(const QString &password)
{
    if (password.isEmpty())
        return builtInKey();
    if (sodium_init() < 0)
        throw DataError(QStringLiteral("无法初始化密码库"));
    const Level &level = g_cost == Cost::Quick ? quickLevel : standardLevel;
    unsigned char salt[saltBytes];
    randombytes_buf(salt, saltBytes);
    salt[0] = level.mark;
    return rawKey(level, salt, password);
}

std::optional<QString> keyOpening(const QString &path, const QString &password)
{
    if (password.isEmpty())
        return check(path, builtInKey()) == Check::Opens ? std::optional(builtInKey()) : std::nullopt;
    QFile file(path);
    QByteArray salt;
    if (file.open(QIODevice::ReadOnly))
        salt = file.read(saltBytes);
    file.close();
    if (salt.size() == qsizetype(saltBytes)) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(salt.constData());
        if (const Level *level = levelOf(bytes)) {
            if (sodium_init() < 0)
                throw DataError(QStringLiteral("无法初始化密码库"));
            const QString key = rawKey(*level, bytes, password);
            if (check(path, key) == Check::Opens)
                return key;
        }
    }
    // A file whose password was set by an earlier release: SQLCipher derives its key itself.
    if (check(path, password) == Check::Opens)
        return password;
    return std::nullopt;
}

bool isDerived(const QString &key)
{
    return key.size() == qsizetype(keyBytes + saltBytes) * 2 + 3 && key.startsWith(QLatin1String("x'")) &&
           key.endsWith(u'\'');
}

Check check(const QString &path, const QString &key)
{
    if (!QFileInfo(path).isFile())
        return Check::Unreadable;
    sqlite3 *db = nullptr;
    // Read-only: a journal left by a crashed write is not rolled back here (SQLite refuses with
    // SQLITE_READONLY_ROLLBACK instead), so a try never writes to the file.
    int rc = sqlite3_open_v2(QDir::toNativeSeparators(path).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                             nullptr);
    if (rc == SQLITE_OK)
        rc = sqlitebind::keyAndPinCipher(db, key.toUtf8());
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    switch (rc & 0xff) {
    case SQLITE_OK:
        return Check::Opens;
    case SQLITE_NOTADB:
        return Check::NotOpening;
    case SQLITE_CORRUPT:
        return Check::Damaged;
    default:
        return Check::Unreadable;
    }
}

bool mayBeEncrypted(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 smallestPage = 512;
    const qint64 size = file.size();
    return size >= smallestPage && size % smallestPage == 0 && !file.read(16).startsWith("SQLite format 3");
}

}
