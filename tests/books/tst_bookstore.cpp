/*
 * Checks BookStore and DateText against a database rebuilt for every test. init makes a temporary
 * working folder, points a new connection at a database file inside it and fills it through
 * fillCatalogue; cleanup destroys the connection before the folder. Each data-driven test pairs a
 * _data method that lists rows with a body that reads them through QFETCH. The listing and search
 * tests compare column 2 of the opened query, the hetongID text, against the expected numbers in
 * row order. The other tests cover save and load round trips, unreadable stored dates, value
 * parsing and removal inside a transaction.
 */
#include "session/DataFile.h"
#include "books/BookStore.h"
#include "books/DateText.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "coresupport/CoreTestSupport.h"

#include <QTest>

namespace {
// A catalogue: categories 1 (with child 2), books under 1, 2, 0, a vanished category 99 and user 42.
void fillCatalogue(FDConnection &c)
{
    // The schema comes first so that the inserts below find their tables.
    for (const QString &s : DataFile::createStatements())
        c.ExecSQL(s);
    c.ExecSQL("insert into hetongfenname(Id, PID, CAPTION) values (1, 0, '文学'), (2, 1, '小说')");
    c.ExecSQL("insert into user(Id, yonghu) values (1, 'Admin')");
    // The four books take Ids 1 to 4 in this order, which is why the save test expects 5 for the
    // next one. A4 points at category 99 and user 42, neither of which has a row, and its biaoti
    // and beizhu are both NULL.
    c.ExecSQL("insert into htxx(FID, hetongID, biaoti, userid, jine, leixin, beizhu) values"
              " (1, 'A1', '围城', 1, 10.5, 0, NULL),"
              " (2, 'A2', 'It''s here', 1, 2, NULL, '含有 quote'),"
              " (0, 'A3', '根下的书', 1, 1, 1, 'summary'),"
              " (99, 'A4', NULL, 42, 100, 5, NULL)");
    // Book 1 gets two attachments and book 2 gets one, so removing book 1 should leave exactly one
    // row.
    c.ExecSQL("insert into htfujian(htxxID, filename) values (1, 'a.jpg'), (1, 'b.txt'), (2, 'c.jpg')");
}

// Rewinds with First before walking to Eof, so the same query can be read twice. NULL cells become
// "<null>" so they can be told apart from empty strings.
QStringList column(FDQuery &q, int c)
{
    QStringList values;
    for (q.First(); !q.Eof(); q.Next())
        values.append(q.Fields(c).IsNull() ? QStringLiteral("<null>") : q.Fields(c).AsString());
    return values;
}
} // namespace

class TestBookStore : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkFolder> folder;
    // Declared after folder, so it is also destroyed first when cleanup does not run.
    std::unique_ptr<FDConnection> db;

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<TempWorkFolder>();
        db = std::make_unique<FDConnection>();
        // A relative name, so it resolves inside the temporary folder only because TempWorkFolder
        // was constructed first and made that folder current.
        db->Params.Add("Database=Zendok.db");
        db->Params.Add("Password=k");
        fillCatalogue(*db);
    }
    void cleanup()
    {
        db.reset();
        folder.reset();
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        // "stored form" is the unpadded year/month/day text that save writes, as the save test's
        // 2015/3/3 shows.
        QTest::newRow("stored form") << "2015/3/3" << QDate(2015, 3, 3);
        QTest::newRow("padded") << "2015/03/03" << QDate(2015, 3, 3);
        QTest::newRow("iso") << "2024-12-31" << QDate(2024, 12, 31);
        QTest::newRow("blanks") << " 2001/1/9 " << QDate(2001, 1, 9);
        // A two-digit year is rejected rather than widened to a century.
        QTest::newRow("two-digit year") << "15/3/3" << QDate();
        QTest::newRow("no date") << "yesterday" << QDate();
        QTest::newRow("empty") << "" << QDate();
        // 30 February does not exist, so the text is refused rather than rolled over into March.
        QTest::newRow("impossible day") << "2015/2/30" << QDate();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const auto parsed = DateText::parse(text);
        // value_or turns a failed parse into an invalid QDate, which is what the failing rows
        // expect.
        QCOMPARE(parsed.value_or(QDate()), date);
        // Only valid dates can be written back, so only they are checked for a round trip through
        // toStored.
        if (date.isValid())
            QCOMPARE(DateText::parse(DateText::toStored(date)).value(), date);
    }

    void categoryLists_data()
    {
        QTest::addColumn<int>("category"); // -1: nothing selected
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("nothing selected: every book") << -1 << QStringList{"A1", "A2", "A3", "A4"};
        // A3 is filed under 0, and A4 lands here because its category 99 has no row.
        QTest::newRow("root: books filed under 0 or under a deleted category")
            << 0 << QStringList{"A3", "A4"};
        // A2 sits under child category 2 and is left out, so listing category 1 does not descend
        // into its children.
        QTest::newRow("parent: not its sub-categories") << 1 << QStringList{"A1"};
        QTest::newRow("vanished category") << 99 << QStringList{"A4"};
    }
    void categoryLists()
    {
        QFETCH(int, category);
        QFETCH(QStringList, numbers);
        FDQuery q(db.get());
        // The -1 sentinel becomes std::nullopt, which means that no category is selected.
        BookStore::openCategoryList(q, category < 0 ? std::nullopt : std::optional<int>(category));
        QCOMPARE(q.FieldCount(), 11);
        QCOMPARE(column(q, 2), numbers);
        // A4's category and user rows are missing, yet the row is still listed, with NULL in
        // columns 1 and 6.
        if (category == 99) { // missing category and user still listed, with empty cells
            QCOMPARE(column(q, 1), QStringList{"<null>"});
            QCOMPARE(column(q, 6), QStringList{"<null>"});
        }
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("numbers");
        // A4 is missing because both its biaoti and beizhu are NULL.
        QTest::newRow("empty: title or summary not null") << "" << QStringList{"A1", "A2", "A3"};
        // The doubled quote in fillCatalogue stores a single quote, so A2's "It's here" matches.
        QTest::newRow("quote") << "'" << QStringList{"A2"};
        // Matches A2's beizhu "含有 quote", so matching ignores ASCII letter case.
        QTest::newRow("summary") << "QUOTE" << QStringList{"A2"};
        QTest::newRow("chinese") << "围" << QStringList{"A1"};
        // The text is matched as a literal string and nothing in the catalogue contains it.
        QTest::newRow("injection stays text") << "' or 1=1 --" << QStringList{};
        QTest::newRow("underscore is no wildcard") << "_" << QStringList{};
        QTest::newRow("percent is no wildcard") << "%" << QStringList{};
        QTest::newRow("backslash is no escape") << "\\%" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, numbers);
        FDQuery q(db.get());
        BookStore::openSearch(q, text);
        QCOMPARE(q.FieldCount(), 11);
        QCOMPARE(column(q, 2), numbers);
    }

    // "%", "_" and "\\" typed are found where they are written, and only there.
    void searchTakesWildcardsLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("percent") << "%" << QStringList{"W1"};
        QTest::newRow("underscore") << "_" << QStringList{"W2"};
        QTest::newRow("both") << "0%_d" << QStringList{};
        QTest::newRow("in the summary") << "a\\b" << QStringList{"W3"};
        QTest::newRow("plain text around") << "100%" << QStringList{"W1"};
    }
    void searchTakesWildcardsLiterally()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, numbers);
        // W1 to W3 go under category 1. In SQL, W3's beizhu holds one backslash, written "a\\b" in
        // C++, and its biaoti 'x' does not match, so any hit on W3 comes from beizhu.
        db->ExecSQL("insert into htxx(FID, hetongID, biaoti, beizhu) values (1, 'W1', '100% done', NULL),"
                    " (1, 'W2', 'snake_case', NULL), (1, 'W3', 'x', 'path a\\b')");
        FDQuery q(db.get());
        BookStore::openSearch(q, text);
        QCOMPARE(column(q, 2), numbers);
    }
    // The search's fields are the category list's, in its order: no 类型 of a column the editor
    // never sets.
    void searchHasTheListsFields()
    {
        FDQuery list(db.get());
        BookStore::openCategoryList(list, std::nullopt);
        FDQuery found(db.get());
        BookStore::openSearch(found, "");
        // Compares only as many names as the list has, so the count check after the loop is what
        // catches extra fields in the search.
        for (int c = 0; c < list.FieldCount(); ++c)
            QCOMPARE(found.fieldName(c), list.fieldName(c));
        QCOMPARE(found.FieldCount(), list.FieldCount());
    }

    void saveInsertsThenUpdates()
    {
        FDQuery q(db.get());
        BookStore::Book book;
        book.categoryId = 2;
        book.values = {{"hetongID", "N-1"},
                       {"biaoti", "标题 'q'"},
                       {"qddate", QDate(2015, 3, 3)},
                       {"jsdate", QDate(1999, 12, 1)},
                       {"jine", 12.25},
                       {"beizhu", "第一行\n第二行"}};
        // No Id means an insert, and the new row is 5 after the catalogue's four. The user id 7
        // and today's date are passed separately from values.
        const int id = BookStore::save(q, book, std::nullopt, 7, QDate(2026, 1, 2));
        QCOMPARE(id, 5);
        // Dates are stored without zero padding, FID comes from categoryId 2, and leixin stays
        // NULL because values never sets it.
        QCOMPARE(
            db->ExecSQLScalar("select qddate||'|'||jsdate||'|'||date||'|'||userid||'|'||jine||'|'||FID||'|'||"
                              "typeof(leixin) from htxx where Id=5")
                .toString(),
            QStringLiteral("2015/3/3|1999/12/1|2026/1/2|7|12.25|2|null"));

        const BookStore::Book loaded = BookStore::load(q, id);
        for (const char *column : {"biaoti", "beizhu", "jsdate"})
            QCOMPARE(loaded.values.value(column), book.values.value(column));
        // jine is compared as a double because its loaded QVariant type may differ from the double
        // that was saved.
        QCOMPARE(loaded.values.value("jine").toDouble(), 12.25);

        book.categoryId = 0;
        // Passing the existing Id updates the row in place, so the row count stays at 5.
        QCOMPARE(BookStore::save(q, book, id, 1, QDate(2026, 2, 3)), id);
        QCOMPARE(db->ExecSQLScalar("select count(*) from htxx").toInt(), 5);
        // FID 0 and the new date 2026/2/3 concatenate to "02026/2/3".
        QCOMPARE(db->ExecSQLScalar("select FID||date from htxx where Id=5").toString(),
                 QStringLiteral("02026/2/3"));

        // Saving a book that was deleted meanwhile stores it again as a new row.
        db->ExecSQL("delete from htxx where Id=5");
        // The test expects the fresh Id 6 here, not the old Id 5.
        QCOMPARE(BookStore::save(q, book, id, 1, QDate(2026, 2, 3)), 6);
    }

    void unreadableStoredDateNamesTheField()
    {
        // qddate stays readable, so the failure can only come from jsdate. The message must name
        // that field's label and repeat the bad text.
        db->ExecSQL("update htxx set qddate='2015/1/1', jsdate='someday' where Id=1");
        FDQuery q(db.get());
        try {
            BookStore::load(q, 1);
            QFAIL("no error");
        } catch (const DataError &e) {
            QVERIFY(e.message().contains("发行日期"));
            QVERIFY(e.message().contains("someday"));
        }
    }

    void valueText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "12" << true << 12.0;
        QTest::newRow("decimal") << "-0.5" << true << -0.5;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("lone minus") << "-" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        // A comma is not taken as a decimal separator.
        QTest::newRow("comma") << "1,5" << false << 0.0;
    }
    void valueText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(DataError, BookStore::parseValue(text));
            return;
        }
        QCOMPARE(BookStore::parseValue(text), value);
    }

    void removeTakesAttachmentsInOneTransaction()
    {
        // Removes book 1 together with a.jpg and b.txt, which leaves only c.jpg.
        BookStore::remove(*db, 1);
        QCOMPARE(db->ExecSQLScalar("select count(*) from htxx where Id=1").toInt(), 0);
        QCOMPARE(db->ExecSQLScalar("select count(*) from htfujian").toInt(), 1);

        // When the second statement fails the book stays too.
        db->ExecSQL(
            "create trigger refuse before delete on htfujian begin select raise(abort, 'locked'); end");
        QVERIFY_THROWS_EXCEPTION(DataError, BookStore::remove(*db, 2));
        // Book 2 is still present and no transaction is left open, so the delete of htxx did not
        // survive the failure.
        QCOMPARE(db->ExecSQLScalar("select count(*) from htxx where Id=2").toInt(), 1);
        QVERIFY(!db->InTransaction());
    }
};

QTEST_GUILESS_MAIN(TestBookStore)
#include "tst_bookstore.moc"
