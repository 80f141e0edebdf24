#include "security/SecretBytes.h"
#include "platform/DataError.h"

#include <sodium.h>
#include <cstring>
#include <utility>

namespace {
void initSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw DataError(QStringLiteral("无法初始化密码库"));
}
} // namespace

SecretBytes::SecretBytes(std::size_t size) : m_size(size)
{
    initSodium();
    // sodium_malloc(0) still gives a guarded page, so an empty secret has a valid pointer too.
    m_data = static_cast<unsigned char *>(sodium_malloc(size));
    if (!m_data)
        throw DataError(QStringLiteral("内存不足，无法保存密码"));
}

SecretBytes::~SecretBytes()
{
    if (m_data)
        sodium_free(m_data); // wipes before it releases
}

SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        if (m_data)
            sodium_free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretBytes SecretBytes::takeUtf8(QString &text)
{
    QByteArray utf8 = text.toUtf8();
    SecretBytes secret(std::size_t(utf8.size()));
    if (!utf8.isEmpty())
        memcpy(secret.m_data, utf8.constData(), std::size_t(utf8.size()));
    wipe(utf8);
    wipe(text);
    return secret;
}

bool SecretBytes::operator==(const SecretBytes &other) const
{
    return m_size == other.m_size && (m_size == 0 || sodium_memcmp(m_data, other.m_data, m_size) == 0);
}

void wipe(QString &text)
{
    // Only a string that is not shared is written to: a shared one would be copied first.
    if (!text.isEmpty() && !text.isDetached())
        text.clear();
    if (!text.isEmpty())
        sodium_memzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}
