#include "platform/FDConnection.h"
#include "platform/DataError.h"
#include "platform/FDQuery.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <future>
#include <sqlite3.h>

QString FDParams::value(const QString &key) const
{
    for (const QString &line : m_lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

void FDParams::setValue(const QString &key, const QString &value)
{
    for (QString &line : m_lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            line = line.left(eq + 1) + value;
            return;
        }
    }
    m_lines.append(key + u'=' + value);
}

QString QuotedStr(const QString &text)
{
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    // A NUL would end the statement's text in the middle of the literal: it goes in as char(0).
    doubled.replace(QChar(0), QStringLiteral("'||char(0)||'"));
    return u'\'' + doubled + u'\'';
}

namespace sqlitebind {

QString errorText(int code, const QString &message)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("磁盘空间不足，数据没有写入（%1）").arg(message);
    case SQLITE_READONLY:
        return QStringLiteral("数据库文件是只读的，无法写入（%1）").arg(message);
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开或创建数据库文件，文件夹可能是只读的（%1）").arg(message);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("数据库文件已损坏，或不是本程序的数据库（%1）").arg(message);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral(
                   "数据库正被另一个程序使用（可能是同一文件夹中运行的另一个本程序），请稍后再试（%1）")
            .arg(message);
    default:
        return message;
    }
}

QString errorText(sqlite3 *db)
{
    if (!db)
        return QStringLiteral("数据库未连接");
    return errorText(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

void fail(sqlite3 *db, const QString &context)
{
    QString message = errorText(db);
    if (!context.isEmpty())
        message = context + QStringLiteral(": ") + message;
    throw DataError(message);
}

// SQLCipher 3.4's defaults (the library of Debian 12, which wrote the existing files) but for the
// page size, given explicitly so that a build against SQLCipher 4, whose defaults differ
// (PBKDF2-HMAC-SHA512 with 256,000 rounds, HMAC-SHA512), opens the same files. SQLCipher 3 does
// not know the two algorithm settings and ignores them: it always uses SHA-1.
constexpr const char *cipherSettings[] = {
    "cipher_page_size = 4096", // a full scan over 1 KiB pages is several times slower
    "kdf_iter = 64000",
    "fast_kdf_iter = 2",
    "cipher_use_hmac = ON",
    "cipher_hmac_algorithm = HMAC_SHA1",
    "cipher_kdf_algorithm = PBKDF2_HMAC_SHA1",
};

int pinCipher(sqlite3 *db, const char *schema)
{
    for (const char *setting : cipherSettings) {
        const QByteArray pragma = QByteArrayLiteral("PRAGMA ") + schema + '.' + setting;
        if (const int rc = sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int keyAndPinCipher(sqlite3 *db, const QByteArray &key)
{
    if (!key.isEmpty())
        if (const int rc = sqlite3_key(db, key.constData(), int(key.size())); rc != SQLITE_OK)
            return rc;
    return pinCipher(db);
}

sqlite3_stmt *prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        fail(db);
    if (!stmt)
        throw DataError(QStringLiteral("空的 SQL 语句"));
    return stmt;
}

void bindAll(sqlite3 *db, sqlite3_stmt *stmt, const QVariantList &values)
{
    const int count = sqlite3_bind_parameter_count(stmt);
    if (values.size() > count) {
        sqlite3_finalize(stmt);
        throw DataError(
            QStringLiteral("参数过多：语句有 %1 个参数，给出 %2 个值").arg(count).arg(values.size()));
    }
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        int rc;
        if (v.isNull() || !v.isValid()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                rc = sqlite3_bind_blob64(stmt, i + 1, bytes.constData(), sqlite3_uint64(bytes.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
            case QMetaType::Long:
                rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
                break;
            default: {
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, i + 1, text.constData(), sqlite3_uint64(text.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            }
        }
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            fail(db);
        }
    }
}

QVariant columnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(stmt, column);
        const int size = sqlite3_column_bytes(stmt, column);
        return size ? QByteArray(static_cast<const char *>(data), size) : QByteArray("");
    }
    default:
        return QVariant();
    }
}

} // namespace sqlitebind

// How long a statement waits for another connection's lock on the file before it gives up.
constexpr int busyTimeoutMs = 5000;

FDConnection::FDConnection() { Params.Add(QStringLiteral("DriverID=SQLite")); }

FDConnection::~FDConnection()
{
    waitForBackgroundTask();
    auto guard = lock();
    disconnect();
}

void FDConnection::runInBackground(std::function<void()> task, bool holdConnection)
{
    waitForBackgroundTask();
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    m_background =
        std::thread([this, task = std::move(task), holding = std::move(holding), holdConnection]() mutable {
            std::unique_lock guard(m_mutex, std::defer_lock);
            if (holdConnection)
                guard.lock();
            holding.set_value();
            try {
                task();
            } catch (...) {
            }
        });
    held.wait();
}

// Safe with the lock held: the task took the lock before it was started, so whoever holds the lock
// now holds it after the task let it go.
void FDConnection::waitForBackgroundTask()
{
    if (m_background.joinable() && m_background.get_id() != std::this_thread::get_id())
        m_background.join();
}

bool FDConnection::Connected() const
{
    auto guard = lock();
    return m_db != nullptr;
}

void FDConnection::SetConnected(bool connected)
{
    auto guard = lock();
    if (connected && !m_db)
        connect();
    else if (!connected && m_db)
        disconnect();
}

sqlite3 *FDConnection::handle()
{
    if (!m_db)
        connect();
    return m_db;
}

void FDConnection::connect()
{
    const QString name = Params.value(QStringLiteral("Database"));
    if (name.isEmpty())
        throw DataError(QStringLiteral("连接参数中没有数据库文件（Database）"));
    const QString path = QDir::current().absoluteFilePath(name);
    // SQLite makes a new file readable by everybody (less the umask), and its journal takes the
    // mode of the database: a new file is made owner-only before SQLite opens it, and an existing
    // one, which this connection may write, loses the rights of others.
    if (!QFileInfo::exists(path)) {
        PrivateFiles::createEmpty(path);
    } else {
        PrivateFiles::tighten(path);
        PrivateFiles::tighten(path + QStringLiteral("-journal"));
    }

    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(QDir::toNativeSeparators(path).toUtf8().constData(), &db, flags, nullptr) !=
        SQLITE_OK) {
        const QString message = db ? sqlitebind::errorText(db) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        throw DataError(QStringLiteral("无法打开数据库 %1: %2").arg(path, message));
    }
    // Before the first statement: already reading the schema waits while another program (a second
    // copy started on the same folder) is in the middle of writing, instead of failing at once.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    bool ok = sqlitebind::keyAndPinCipher(db, Params.value(QStringLiteral("Password")).toUtf8()) == SQLITE_OK;
    // Reading the schema is what tells a wrong key or a foreign file: fail here, not later.
    ok = ok && sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        const QString message = sqlitebind::errorText(db);
        sqlite3_close_v2(db);
        throw DataError(QStringLiteral("无法打开数据库 %1: %2").arg(path, message));
    }
    m_db = db;
}

void FDConnection::disconnect()
{
    waitForBackgroundTask();
    if (!m_db)
        return;
    for (FDQuery *query : std::set<FDQuery *>(m_queries))
        query->connectionClosing();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void FDConnection::registerQuery(FDQuery *query)
{
    auto guard = lock();
    m_queries.insert(query);
}

void FDConnection::unregisterQuery(FDQuery *query)
{
    auto guard = lock();
    m_queries.erase(query);
}

void FDConnection::ExecSQL(const QString &sql, const QVariantList &values)
{
    auto guard = lock();
    sqlite3 *db = handle();
    sqlite3_stmt *stmt = sqlitebind::prepare(db, sql);
    sqlitebind::bindAll(db, stmt, values);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {}
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        sqlitebind::fail(db);
}

QVariant FDConnection::ExecSQLScalar(const QString &sql, const QVariantList &values)
{
    auto guard = lock();
    sqlite3 *db = handle();
    sqlite3_stmt *stmt = sqlitebind::prepare(db, sql);
    sqlitebind::bindAll(db, stmt, values);
    QVariant result;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        result = sqlitebind::columnValue(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        sqlitebind::fail(db);
    return result;
}

void FDConnection::StartTransaction() { ExecSQL(QStringLiteral("BEGIN IMMEDIATE")); }
void FDConnection::Commit() { ExecSQL(QStringLiteral("COMMIT")); }

void FDConnection::Rollback()
{
    auto guard = lock();
    if (InTransaction())
        ExecSQL(QStringLiteral("ROLLBACK"));
}

bool FDConnection::InTransaction() const
{
    auto guard = lock();
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

void FDConnection::changePassword(const QString &key)
{
    auto guard = lock();
    disconnect();
    Params.setValue(QStringLiteral("Password"), key);
}

qint64 FDConnection::lastInsertRowId()
{
    auto guard = lock();
    return sqlite3_last_insert_rowid(handle());
}
