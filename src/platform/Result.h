#pragma once
#include <QString>
#include <optional>
#include <utility>

// The one way a core function reports a failure it expects (a foreign file, a full disk, a refused
// change): it returns either its value or the message that says why not, in the user's words and
// ready for a message box. A failure may instead say that the user stopped the work: nothing went
// wrong, so it is shown as a plain message, not as an error. Faults of the database itself still
// travel as DataError up to the one exception boundary of the window.
//
//   Result<int> countRows(...);            Result<void> store(...);
//   return Failure(QStringLiteral("..."));  return {};
//   return Failure::cancelled(text);        return other.failure();   // passed on as it is
//   if (!result) result.cancelled() ? tell(result.error()) : show(result.error());
struct Failure {
    explicit Failure(QString text) : message(std::move(text)) {}
    static Failure cancelled(QString text)
    {
        Failure failure(std::move(text));
        failure.byUser = true;
        return failure;
    }
    QString message;
    bool byUser = false; // the user cancelled; the message says what was left undone
};

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_error(std::move(failure.message)), m_cancelled(failure.byUser) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return m_error; }
    bool cancelled() const { return m_cancelled; }
    // Only on failure: the same failure, for a caller that passes it on.
    Failure failure() const { return m_cancelled ? Failure::cancelled(m_error) : Failure(m_error); }

    // Only on success.
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T *operator->() const { return &*m_value; }
    T *operator->() { return &*m_value; }
    const T &operator*() const & { return *m_value; }
    T &operator*() & { return *m_value; }

private:
    std::optional<T> m_value;
    QString m_error;
    bool m_cancelled = false;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_error(std::move(failure.message)), m_failed(true), m_cancelled(failure.byUser)
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return m_error; }
    bool cancelled() const { return m_cancelled; }
    Failure failure() const { return m_cancelled ? Failure::cancelled(m_error) : Failure(m_error); }

private:
    QString m_error;
    bool m_failed = false;
    bool m_cancelled = false;
};
