#pragma once
#include <QStringList>
#include <QVariant>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;
class FDQuery;

// Parameter list of a connection: lines "key=value", keys compared without regard to case.
class FDParams {
public:
    void Clear() { m_lines.clear(); }
    void Add(const QString &line) { m_lines.append(line); }
    QString value(const QString &key) const;
    // Replaces the value of the first line with this key, or adds a line.
    void setValue(const QString &key, const QString &value);
    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
};

// The program's database connection: SQLCipher, opened on the first statement when closed.
// Every call into SQLite goes through lock(), so the tree loader's thread and the user-interface
// thread never use the handle at the same time.
class FDConnection {
public:
    FDConnection();
    ~FDConnection();
    FDConnection(const FDConnection &) = delete;
    FDConnection &operator=(const FDConnection &) = delete;

    FDParams Params;
    bool LoginPrompt = false;

    bool Connected() const;
    void SetConnected(bool connected);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // Runs one statement without a result; values bind to ?, ?NNN or :name placeholders in order.
    void ExecSQL(const QString &sql, const QVariantList &values = {});
    // Runs a statement and returns the first column of its first row (null when no row).
    QVariant ExecSQLScalar(const QString &sql, const QVariantList &values = {});

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    qint64 lastInsertRowId();

    // Closes the connection and gives it another password (the key of the file, which has been
    // re-encrypted or replaced); the next statement opens the file with it. Also from the
    // background task.
    void changePassword(const QString &key);

    // Runs `task` on a thread of its own that holds the connection from before this returns until
    // the task ends, so no statement of another thread runs meanwhile. Call it without holding the
    // lock. Closing or destroying the connection waits for the task (unless the task itself closes
    // it); exceptions it throws are dropped. With `holdConnection` false the task runs beside the
    // statements (work on the file through a handle of its own) and must never take this lock.
    void runInBackground(std::function<void()> task, bool holdConnection = true);
    void waitForBackgroundTask();

    // For the data layer's own classes.
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(m_mutex); }
    sqlite3 *handle(); // connects when needed; call with the lock held
    void registerQuery(FDQuery *query);
    void unregisterQuery(FDQuery *query);

private:
    void connect();
    void disconnect();

    mutable std::recursive_mutex m_mutex;
    sqlite3 *m_db = nullptr;
    std::set<FDQuery *> m_queries;
    std::thread m_background; // started and joined on the thread that owns the connection
};

// Prepares statements and binds values; shared by the query, the command and the connection.
namespace sqlitebind {
sqlite3_stmt *prepare(sqlite3 *db, const QString &sql);
void bindAll(sqlite3 *db, sqlite3_stmt *stmt, const QVariantList &values);
QVariant columnValue(sqlite3_stmt *stmt, int column);
[[noreturn]] void fail(sqlite3 *db, const QString &context = {});
// Sets the cipher settings every file of the program is written with on the database `schema` of
// a handle ("main", or an attached one), before its first page is read. SQLite's result code.
int pinCipher(sqlite3 *db, const char *schema = "main");
// Gives a freshly opened handle its key (handed to SQLCipher directly, never spliced into a
// statement) and the pinned cipher settings. An empty key leaves the file unencrypted.
int keyAndPinCipher(sqlite3 *db, const QByteArray &key);
// SQLite's message for the last error, led by a plain explanation where the cause lies outside the
// program (a full disk, a read-only file or folder, a damaged file, a file another program is
// writing): SQLite's own texts are English.
QString errorText(sqlite3 *db);
QString errorText(int code, const QString &message);
}

// Quotes a text for a statement: single quotes around it, inner single quotes doubled (a NUL,
// which no literal can hold, is joined in as char(0): the result is an expression).
QString QuotedStr(const QString &text);
