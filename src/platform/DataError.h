#pragma once
#include <QString>
#include <stdexcept>

// The one exception of the data layer; carries SQLite's message (or ours) for the error box.
class DataError : public std::runtime_error {
public:
    explicit DataError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};
