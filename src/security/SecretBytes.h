#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>

// A secret (a database password, a key derived from it) in memory of its own: locked so that it
// is never written to swap, wiped and released when the object goes. Qt's strings that carried
// it before (a line edit's text) are wiped by `takeUtf8` as far as we own them.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    // The UTF-8 of `text`, after which `text` is overwritten and emptied.
    static SecretBytes takeUtf8(QString &text);

    unsigned char *data() { return m_data; }
    const unsigned char *data() const { return m_data; }
    const char *chars() const { return reinterpret_cast<const char *>(m_data); }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool operator==(const SecretBytes &other) const;

private:
    unsigned char *m_data = nullptr;
    std::size_t m_size = 0;
};

// Overwrites the characters a string holds (when it is their only holder) and empties it.
void wipe(QString &text);
void wipe(QByteArray &bytes);
