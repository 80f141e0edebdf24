#pragma once
#include <QDate>
#include <QString>
#include <optional>

// Dates are stored as text "yyyy/M/d" whatever the machine's locale; reading is tolerant of the
// ISO form and of the system's short format, so files from other machines still load.
namespace DateText {
QString toStored(const QDate &date);
std::optional<QDate> parse(const QString &text);
}
