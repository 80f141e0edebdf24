#pragma once
#include <QString>

// Stored passwords are Argon2id hashes (libsodium's string format); never the password itself.
namespace PasswordHash {
QString hash(const QString &password);
bool verify(const QString &stored, const QString &password);
bool isHash(const QString &stored);
}
