#pragma once
#include <QString>

class FDConnection;

// Changing the logged-in account's own password.
namespace PasswordChange {

enum class Result { Changed, ConfirmationDiffers, OldPasswordWrong };

// Blanks and control characters at both ends removed, as the confirmation check compares.
QString trimControls(const QString &text);

// The confirmation is compared first (no query at all when it differs); then the old password is
// verified against the stored hash; then the new one, exactly as typed, is stored hashed.
Result change(FDConnection &connection, int accountId, const QString &oldPassword, const QString &newPassword,
              const QString &confirmation);

}
