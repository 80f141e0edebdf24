/*
 * Qt Test cases for the data-access layer, covering FDParams lookups, QuotedStr, and connections,
 * commands and queries over an encrypted SQLite file. Each case creates a TempWorkFolder first, so
 * the relative database name set by openParams resolves inside it, as the folder.file checks show.
 * A connection's Params must be filled before its first statement, because ExecSQL, ExecSQLScalar
 * and FDQuery::Open connect on demand. Queries hold fetched rows apart from the connection, read
 * further rows lazily, and raise DataError for SQL, lock, key and row-state failures.
 */
#include "platform/DataError.h"
#include "platform/FDCommand.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "coresupport/CoreTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

class TestDataAccess : public QObject {
    Q_OBJECT

    static void openParams(FDConnection &c, const QString &key = QStringLiteral("k1"))
    {
        // Clears any earlier entries so the connection carries only these three settings.
        c.Params.Clear();
        c.Params.Add(QStringLiteral("DriverID=SQLite"));
        c.Params.Add(QStringLiteral("database=test.db"));
        // Most cases use the default key; wrongKeyOrForeignFileFailsAtConnect passes "right" and
        // "wrong" to produce a key mismatch.
        c.Params.Add(QStringLiteral("PASSWORD=") + key);
    }

private Q_SLOTS:
    void paramsIgnoreKeyCase()
    {
        FDParams p;
        p.Add(QStringLiteral("database=a.db"));
        p.Add(QStringLiteral("Password=x=y"));
        QCOMPARE(p.value(QStringLiteral("Database")), QStringLiteral("a.db"));
        QCOMPARE(p.value(QStringLiteral("password")), QStringLiteral("x=y"));
        // Key lookup ignores case, and a key that is absent gives a null QString.
        QCOMPARE(p.value(QStringLiteral("missing")), QString());
    }

    void quotingDoublesSingleQuotes()
    {
        // The text is wrapped in single quotes and each inner quote is doubled: O'Reilly becomes
        // 'O''Reilly'. A null string gives just the two quotes.
        QCOMPARE(QuotedStr(QStringLiteral("O'Reilly")), QStringLiteral("'O''Reilly'"));
        QCOMPARE(QuotedStr(QString()), QStringLiteral("''"));
    }

    // The first statement connects (and creates the file); a closed connection reconnects itself.
    void autoConnectEncryptsAndReconnects()
    {
        TempWorkFolder folder;
        FDConnection c;
        openParams(c);
        QVERIFY(!c.Connected());
        c.ExecSQL(
            QStringLiteral("create table t (Id integer primary key autoincrement, a text, b blob, r real)"));
        QVERIFY(c.Connected());
        c.ExecSQL(QStringLiteral("insert into t(a) values(:1)"), {QStringLiteral("x")});
        c.Close();
        QFile file(folder.file(QStringLiteral("test.db")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A plain SQLite file begins with the 16-byte header "SQLite format 3\0", so not finding
        // it shows the first page is encrypted.
        QVERIFY(!file.read(16).startsWith("SQLite format 3")); // encrypted from its first byte
        // After Close, this statement reconnects with the same Params and reads the row written
        // before.
        QCOMPARE(c.ExecSQLScalar(QStringLiteral("select a from t")).toString(), QStringLiteral("x"));
        QVERIFY(c.Connected());
    }

    void wrongKeyOrForeignFileFailsAtConnect()
    {
        TempWorkFolder folder;
        {
            // The inner scope destroys this connection before the others open, so the file exists
            // with key "right" and is released.
            FDConnection c;
            openParams(c, QStringLiteral("right"));
            c.ExecSQL(QStringLiteral("create table t (a)"));
        }
        FDConnection wrong;
        openParams(wrong, QStringLiteral("wrong"));
        // The wrong key is caught by Open itself rather than by a later statement, and the
        // connection stays disconnected.
        QVERIFY_THROWS_EXCEPTION(DataError, wrong.Open());
        QVERIFY(!wrong.Connected());

        QFile foreign(folder.file(QStringLiteral("foreign.db")));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' form no valid database under any key.
        foreign.write(QByteArray(8192, 'x'));
        foreign.close();
        FDConnection other;
        other.Params.Add(QStringLiteral("Database=foreign.db"));
        other.Params.Add(QStringLiteral("Password=right"));
        try {
            other.Open();
            QFAIL("a foreign file opened");
        } catch (const DataError &e) {
            QVERIFY(!e.message().isEmpty());
        }
        // The unchanged size shows that the failed open neither wrote to nor truncated the file.
        QCOMPARE(QFile(folder.file(QStringLiteral("foreign.db"))).size(), 8192); // untouched
    }

    void valuesKeepTheirKinds()
    {
        TempWorkFolder folder;
        FDConnection c;
        openParams(c);
        c.ExecSQL(
            QStringLiteral("create table t (Id integer primary key autoincrement, a text, b blob, r real)"));
        // The three bytes include a zero and 0xff, so the blob round trip is checked past an
        // embedded NUL.
        const QByteArray bytes("\x00\x01\xff", 3);
        // The ? parameters bind in list order. The empty QString is stored as text, not NULL.
        c.ExecSQL(QStringLiteral("insert into t(a, b, r) values(?, ?, ?)"), {QString(""), bytes, 1.5});
        c.ExecSQL(QStringLiteral("insert into t(a, b, r) values(?, ?, ?)"),
                  {QVariant(), QVariant(), QVariant()});
        FDQuery q(&c);
        q.SQL.Add(QStringLiteral("select a, b, r,"));
        // The statement spans two SQL lines that Open runs as one statement.
        q.SQL.Add(QStringLiteral("Id from t order by Id"));
        q.Open();
        QCOMPARE(q.FieldCount(), 4);
        QCOMPARE(q.fieldName(3), QStringLiteral("Id"));
        // FieldByName matches "A" to column a regardless of case.
        QVERIFY(!q.FieldByName(QStringLiteral("A")).IsNull()); // empty text is not NULL
        QCOMPARE(q.Fields(0).AsString(), QString(""));
        QCOMPARE(q.Fields(1).AsBytes(), bytes);
        QCOMPARE(q.FieldByName(QStringLiteral("r")).AsFloat(), 1.5);
        q.Next();
        QVERIFY(q.Fields(0).IsNull());
        QVERIFY(q.Fields(1).IsNull());
        // The autoincrement key gives the second inserted row Id 2.
        QCOMPARE(q.Fields(3).AsInteger(), 2);
        q.Next();
        QVERIFY(q.Eof());
        // An unknown field name throws instead of returning an empty field.
        QVERIFY_THROWS_EXCEPTION(DataError, q.FieldByName(QStringLiteral("nope")));
    }

    void errorsCarrySqliteMessage()
    {
        TempWorkFolder folder;
        FDConnection c;
        openParams(c);
        FDCommand command(&c);
        command.CommandText = QStringLiteral("select * from missing_table");
        try {
            // Execute connects on demand, so the failure comes from SQLite preparing the
            // statement.
            command.Execute();
            QFAIL("no error");
        } catch (const DataError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("no such table")), qPrintable(e.message()));
        }
    }

    void liveEditAppendAndPost()
    {
        TempWorkFolder folder;
        FDConnection c;
        openParams(c);
        c.ExecSQL(QStringLiteral("create table t (Id integer primary key autoincrement, a text, n integer)"));
        FDQuery q(&c);
        q.Open(QStringLiteral("select * from t"));
        q.Append();
        q.FieldByName(QStringLiteral("a")).SetAsString(QStringLiteral("first"));
        // Post inserts the appended row and loads its generated key, which is 1 in the empty
        // table.
        q.Post();
        QCOMPARE(q.FieldByName(QStringLiteral("Id")).AsInteger(), 1);

        // Edit on an empty result starts a new row.
        q.Open(QStringLiteral("select * from t where Id=42"));
        q.Edit();
        QCOMPARE(q.state(), FDQuery::State::Insert);
        q.FieldByName(QStringLiteral("n")).SetAsInteger(7);
        q.Post();
        // The count of 2 is the appended row plus the row that the Edit on an empty result
        // inserted.
        QCOMPARE(c.ExecSQLScalar(QStringLiteral("select count(*) from t")).toInt(), 2);

        // Edit of an existing row writes only what was set.
        q.Open(QStringLiteral("select * from t where Id=1"));
        q.Edit();
        q.FieldByName(QStringLiteral("n")).SetAsInteger(5);
        q.Post();
        QCOMPARE(c.ExecSQLScalar(QStringLiteral("select a || ':' || n from t where Id=1")).toString(),
                 QStringLiteral("first:5"));

        // A row deleted meanwhile is reported, not silently lost.
        q.Open(QStringLiteral("select * from t where Id=1"));
        // The delete goes through the same connection after q has read the row, so q still holds
        // it.
        c.ExecSQL(QStringLiteral("delete from t where Id=1"));
        q.Edit();
        q.FieldByName(QStringLiteral("a")).SetAsString(QStringLiteral("gone"));
        // Post's update matches no row, and that is raised as DataError.
        QVERIFY_THROWS_EXCEPTION(DataError, q.Post());

        q.Open(QStringLiteral("select a from t"));
        QVERIFY_THROWS_EXCEPTION(DataError, q.Edit()); // not a single-table select *
    }

    // Rows are stepped on demand, so a large result opens without reading it all.
    void largeResultIsFetchedLazily()
    {
        TempWorkFolder folder;
        FDConnection c;
        openParams(c);
        c.ExecSQL(QStringLiteral("create table t (n integer)"));
        // The recursive CTE inserts n = 1 to 20000 in one statement.
        c.ExecSQL(QStringLiteral("with recursive s(i) as (select 1 union all select i+1 from s where i<20000)"
                                 " insert into t select i from s"));
        FDQuery q(&c);
        q.Open(QStringLiteral("select n from t"));
        // Open reads only a first batch of the 20000 rows.
        QVERIFY(q.fetchedCount() < 1000);
        QVERIFY(!q.allFetched());
        // RecordCount steps through every remaining row, which is why allFetched turns true
        // afterwards.
        QCOMPARE(q.RecordCount(), 20000);
        QVERIFY(q.allFetched());
        // value(row, column) is zero-based, so row 19999 holds n = 20000.
        QCOMPARE(q.value(19999, 0).toInt(), 20000);
    }

    // The rows not fetched yet can be read once, in order, without being kept; a failure while
    // reading ends the result instead of leaving it to skip the rows already handed out.
    void remainingRowsAreReadWithoutKeepingThem()
    {
        TempWorkFolder folder;
        FDConnection c;
        openParams(c);
        c.ExecSQL(QStringLiteral("create table t (n integer, s text)"));
        c.ExecSQL(QStringLiteral("with recursive s(i) as (select 1 union all select i+1 from s where i<5000)"
                                 " insert into t select i, 'r' || i from s"));
        FDQuery q(&c);
        q.Open(QStringLiteral("select n, s from t order by n"));
        // held is the number of rows Open read before any call to readRemaining.
        const int held = q.fetchedCount();
        QVERIFY(held > 0 && held < 5000);
        // Rows come ordered by n from 1, so the first unread row has n = held + 1. For example,
        // with held = 500 the callback first sees 501 and "r501".
        int expected = held + 1;
        bool inOrder = true;
        QCOMPARE(q.readRemaining([&](const QVariantList &row) {
            inOrder = inOrder && row.value(0).toInt() == expected &&
                      row.value(1).toString() == QStringLiteral("r%1").arg(expected);
            ++expected;
        }),
                 5000 - held);
        QVERIFY(inOrder);
        // fetchedCount is unchanged because rows passed to the callback are not stored in the
        // query.
        QCOMPARE(q.fetchedCount(), held);
        QVERIFY(q.allFetched());
        // Nothing is left to read, so a second call returns 0 without calling back.
        QCOMPARE(q.readRemaining([](const QVariantList &) {}), 0);

        q.Open(QStringLiteral("select n from t order by n"));
        int seen = 0;
        // The exception thrown by the callback on its tenth row propagates out of readRemaining.
        QVERIFY_THROWS_EXCEPTION(DataError, q.readRemaining([&](const QVariantList &) {
            if (++seen == 10)
                throw DataError(QStringLiteral("disk full"));
        }));
        // After the failure the result counts as complete, so RecordCount covers only the rows
        // already held.
        QVERIFY(q.allFetched());
        QCOMPARE(q.RecordCount(), q.fetchedCount());
    }

    // Closing the connection keeps the rows a query already has; the next open reconnects.
    void closingConnectionWithOpenQuery()
    {
        TempWorkFolder folder;
        FDConnection c;
        openParams(c);
        c.ExecSQL(QStringLiteral("create table t (n integer)"));
        c.ExecSQL(QStringLiteral("insert into t values (1), (2)"));
        FDQuery q(&c);
        q.Open(QStringLiteral("select n from t"));
        c.Close();
        // q still serves its fetched rows after the connection is closed.
        QCOMPARE(q.Fields(0).AsInteger(), 1);
        // Open with no argument reruns the same SQL, which reconnects.
        q.Open();
        QCOMPARE(q.RecordCount(), 2);
    }

    // A second program on the same file connects while the first is writing: it waits for the
    // write to end instead of failing at its first statement.
    void connectingWaitsForAWriterOfAnotherConnection()
    {
        TempWorkFolder folder;
        FDConnection writer;
        openParams(writer);
        writer.ExecSQL(QStringLiteral("create table t (n integer)"));
        writer.ExecSQL(QStringLiteral("begin exclusive")); // readers are kept out until the commit
        writer.ExecSQL(QStringLiteral("insert into t values (1)"));
        // The 300 ms sleep makes second.Open begin while the exclusive lock is still held. A
        // commit error is swallowed here and surfaces as a wrong count.
        QThread *committer = QThread::create([&writer] {
            QThread::msleep(300);
            try {
                writer.ExecSQL(QStringLiteral("commit"));
            } catch (const DataError &) {
                // shows as the row missing below
            }
        });
        committer->start();
        FDConnection second;
        openParams(second);
        QString failure;
        try {
            // The error is captured rather than asserted, so the thread is always joined first.
            second.Open();
        } catch (const DataError &e) {
            failure = e.message();
        }
        // The thread is joined before it is deleted and before writer's file is checked, so the
        // commit has ended.
        committer->wait();
        delete committer;
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(second.ExecSQLScalar(QStringLiteral("select count(*) from t")).toInt(), 1);
    }

    // Two connections that each wait for the other's lock: SQLite gives up at once, and the user
    // reads why in Chinese before SQLite's own words.
    void lockConflictIsExplained()
    {
        TempWorkFolder folder;
        FDConnection first;
        FDConnection second;
        openParams(first);
        openParams(second);
        first.ExecSQL(QStringLiteral("create table t (n integer)"));
        second.ExecSQL(QStringLiteral("begin"));
        // Inside its transaction, second keeps a shared read lock after this read.
        second.ExecSQLScalar(QStringLiteral("select count(*) from t")); // holds a read lock
        first.ExecSQL(QStringLiteral("begin immediate"));               // holds the write lock
        first.ExecSQL(QStringLiteral("insert into t values (1)"));
        try {
            // second must upgrade its read lock while first holds the write lock, and first's
            // commit needs that read lock released, so neither side can proceed.
            second.ExecSQL(QStringLiteral("insert into t values (2)"));
            QFAIL("a write against another connection's write lock succeeded");
        } catch (const DataError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("数据库正被另一个程序使用")),
                     qPrintable(e.message()));
            // After the program's own explanation, the message still carries SQLite's text, which
            // contains "locked".
            QVERIFY2(e.message().contains(QStringLiteral("locked")), qPrintable(e.message()));
        }
        // Rollback releases second's read lock so that first's Commit can complete.
        second.Rollback();
        first.Commit();
        // The count is 1: first's row was committed and second's insert failed.
        QCOMPARE(second.ExecSQLScalar(QStringLiteral("select count(*) from t")).toInt(), 1);
    }

    // A background task holds the connection from the moment it is started: a statement issued
    // right after runs only when the task is done, and closing waits for the task.
    void backgroundTaskHoldsTheConnection()
    {
        TempWorkFolder folder;
        FDConnection c;
        openParams(c);
        c.ExecSQL(QStringLiteral("create table t (n integer)"));
        // The flag is atomic because the background thread writes it while this thread reads it.
        std::atomic<bool> firstDone = false;
        c.runInBackground([&] {
            QThread::msleep(200);
            // The task itself uses c. The 200 ms sleep would let the main thread's insert run
            // first if starting the task did not hold the connection.
            c.ExecSQL(QStringLiteral("insert into t values (1)"));
            firstDone = true;
        });
        // This insert waits until the task has finished, so row 1 precedes row 2.
        c.ExecSQL(QStringLiteral("insert into t values (2)"));
        QVERIFY(firstDone);
        QCOMPARE(c.ExecSQLScalar(QStringLiteral("select group_concat(n) from t")).toString(),
                 QStringLiteral("1,2"));

        std::atomic<bool> secondDone = false;
        c.runInBackground([&] {
            QThread::msleep(200);
            secondDone = true;
        });
        // Close blocks until the sleeping task ends, which sets secondDone.
        c.Close();
        QVERIFY(secondDone);
        c.runInBackground([] { throw DataError(QStringLiteral("dropped")); });
        // waitForBackgroundTask is expected to return normally, even though the task threw
        // DataError.
        c.waitForBackgroundTask();
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, because no widgets are involved.
QTEST_GUILESS_MAIN(TestDataAccess)
#include "tst_dataaccess.moc"
