/*
 * Changes an account's own password in three steps: the new password and its confirmation are
 * compared after trimming, the old password is checked against the stored hash, and then the hash
 * of the new password, untrimmed, is written. A failing step returns its result, and the steps
 * after it do not run.
 */
#include "users/PasswordChange.h"
#include "platform/FDConnection.h"
#include "security/PasswordHash.h"

namespace PasswordChange {

QString trimControls(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Every code point up to 0x20 counts, e.g. " ab\t" becomes "ab"; an all-blank text becomes
    // empty.
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

Result change(FDConnection &connection, int accountId, const QString &oldPassword, const QString &newPassword,
              const QString &confirmation)
{
    if (trimControls(newPassword) != trimControls(confirmation))
        return Result::ConfirmationDiffers;
    const QVariant stored = connection.ExecSQLScalar(QStringLiteral("Select passw From user   where id =") +
                                                     QString::number(accountId));
    // A NULL result, from a NULL passw or from no row for the key, counts as a wrong old password.
    if (stored.isNull() || !PasswordHash::verify(stored.toString(), oldPassword))
        return Result::OldPasswordWrong;
    // The hash is bound as a parameter; the key goes in as a decimal integer.
    connection.ExecSQL(QStringLiteral(" UPDATE user SET passw = ? WHERE id = ") + QString::number(accountId),
                       {PasswordHash::hash(newPassword)});
    return Result::Changed;
}

}
