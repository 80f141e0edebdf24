#pragma once
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class FDConnection;
class FDQuery;
struct sqlite3_stmt;

// Statement lines of a query or command; lines are joined with line breaks.
class FDStrings {
public:
    void Clear() { m_lines.clear(); }
    void Add(const QString &line) { m_lines.append(line); }
    QString Text() const { return m_lines.join(u'\n'); }
    void SetText(const QString &text) { m_lines = QStringList{text}; }
    bool isEmpty() const { return m_lines.isEmpty(); }

private:
    QStringList m_lines;
};

// One field of the query's current row (or of the row being edited).
class FDField {
public:
    FDField(FDQuery *query, int column) : m_query(query), m_column(column) {}
    QString FieldName() const;
    QVariant Value() const;
    bool IsNull() const { return Value().isNull(); }
    QString AsString() const { return textOf(Value()); }
    // A value's ordinary text: null as empty text, reals with 15 significant digits, a blob's bytes as UTF-8.
    static QString textOf(const QVariant &value);
    qint64 AsInteger() const;
    double AsFloat() const;
    QByteArray AsBytes() const;

    // Setters: only in edit or insert state.
    void SetValue(const QVariant &value);
    void SetAsString(const QString &value) { SetValue(value); }
    void SetAsInteger(qint64 value) { SetValue(value); }
    void SetAsFloat(double value) { SetValue(value); }
    void SetAsBytes(const QByteArray &value) { SetValue(value); }
    void Clear() { SetValue(QVariant()); }
    void LoadFromFile(const QString &path); // a binary field from a file's bytes

private:
    FDQuery *m_query;
    int m_column;
};

// A query on the shared connection. Rows are stepped lazily and cached, so a large result opens
// at once; a single-table "select *" can be edited, appended to and posted back by its key.
class FDQuery : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit FDQuery(FDConnection *connection = nullptr, QObject *parent = nullptr);
    ~FDQuery() override;

    FDConnection *Connection() const { return m_connection; }
    void SetConnection(FDConnection *connection);

    FDStrings SQL;
    QVariantList Params; // positional values for the statement's placeholders

    void Open();
    void Open(const QString &sql);
    void Close();
    void clearStatement(); // closes, and clears the statement's lines and values
    void ExecSQL();        // runs SQL without keeping a result

    // An order the views ask for, chosen on the open result and run in the database: Open() runs
    // the statement inside an outer select ordered by this column of its result (texts in pinyin
    // order, numbers as numbers), then by column 0. The order holds while reopened results have
    // the same field names (the same list refreshed, or filtered otherwise); another result drops
    // it and comes in its statement's own order. Column -1: the statement's own order. Takes
    // effect at the next Open().
    void setOrder(int column, Qt::SortOrder order = Qt::AscendingOrder);
    int orderColumn() const { return m_orderColumn; }
    Qt::SortOrder orderDirection() const { return m_orderDirection; }
    // The text the open result was prepared from: SQL's text, or the ordered select around it.
    QString executedSql() const { return m_executedSql; }
    bool Active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    // Cursor.
    bool Eof();
    bool IsEmpty();
    void First();
    void Next();
    int RecNo() const { return m_current; } // 0-based; -1 when there is no row
    bool MoveTo(int row);
    int RecordCount(); // fetches every row

    // Fields.
    int FieldCount() const { return int(m_fieldNames.size()); }
    QString fieldName(int column) const { return m_fieldNames.value(column); }
    QString fieldType(int column) const { return m_fieldTypes.value(column); }
    int fieldIndex(const QString &name) const; // -1 when missing
    FDField FieldByName(const QString &name);
    FDField Fields(int column);

    // Live editing.
    void Edit();
    void Append();
    void Post();
    void Cancel();
    // Opens `sql` (a single-table "select *"), edits its current row or, with `append` or an empty
    // result, a new one; `fill` sets the fields, then the row is posted (cancelled when anything
    // fails). Returns the posted row's key "Id".
    int postRow(const QString &sql, bool append, const std::function<void()> &fill);

    // For views: rows fetched so far and lazy fetching of more.
    int fetchedCount() const { return int(m_rows.size()); }
    bool allFetched() const { return m_stmt == nullptr; }
    int fetchMore(int count); // returns the number of rows added
    // Steps through the rows not fetched yet without keeping them, handing each to `visit` (the
    // list is reused from row to row), so a large result is read in constant memory. The rows
    // fetched before stay; afterwards the statement is done and RecordCount() counts only those.
    // A failure, also one thrown by `visit`, ends the result there. Returns the rows visited.
    int readRemaining(const std::function<void(const QVariantList &row)> &visit);
    // The same walk without making values: `visit` gets the statement on each row and reads its
    // columns itself (sqlite3_column_*; what they return is valid only during the call).
    int readRemainingRaw(const std::function<void(sqlite3_stmt *row)> &visit);
    QVariant value(int row, int column) const;

    QVariant fieldValue(int column) const;
    void setFieldValue(int column, const QVariant &value);
    void connectionClosing(); // the connection finalizes our statement and keeps fetched rows

Q_SIGNALS:
    void opened(); // a new result is in place
    void closed(); // the result is gone
    void rowsFetched(int first, int last);
    void rowChanged(int row); // a posted edit changed or added this row
    void currentChanged(int row);

private:
    void requireConnection() const;
    void finalize();
    bool ensureRow(int row);
    void checkField(int column) const;
    QString editableTable() const;
    void postUpdate(const QString &table);
    void postInsert(const QString &table);

    FDConnection *m_connection = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    State m_state = State::Inactive;
    QString m_openedSql;
    QString m_executedSql;
    int m_orderColumn = -1;
    Qt::SortOrder m_orderDirection = Qt::AscendingOrder;
    QStringList m_orderFields; // the field names of the result the order was chosen on
    QStringList m_fieldNames;
    QStringList m_fieldTypes;
    std::vector<QVariantList> m_rows;
    int m_current = -1;
    QVariantList m_buffer;        // the row being edited or inserted
    std::vector<bool> m_modified; // which columns of the buffer were set
};
