/*
 * Stores dates as text in one fixed form and reads them back from several fixed forms, then from
 * the system's short form with a four-digit year.
 */
#include "books/DateText.h"

#include <QLocale>

namespace DateText {

// Month and day are written without leading zeros.
QString toStored(const QDate &date) { return date.toString(QStringLiteral("yyyy/M/d")); }

std::optional<QDate> parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The fixed forms are tried in order before the locale-dependent form.
    static const QStringList formats{QStringLiteral("yyyy/M/d"), QStringLiteral("yyyy-M-d"),
                                     QStringLiteral("yyyy.M.d"), QStringLiteral("yyyy/M/d H:mm:ss"),
                                     QStringLiteral("yyyy-MM-ddTHH:mm:ss")};
    for (const QString &format : formats) {
        const QDate date = QDate::fromString(trimmed, format);
        if (date.isValid())
            return date;
    }
    const QDate local = QLocale::system().toDate(trimmed, QLocale::ShortFormat);
    // A two-digit year in the system format would land in the wrong century: only four digits count.
    if (local.isValid() && trimmed.contains(QString::number(local.year())))
        return local;
    return std::nullopt;
}

}
