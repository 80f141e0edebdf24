// Large stored files lie in pieces: every way of reading a file gives back its bytes exactly, a seek
// far into it reads the piece there, deleting a file takes its pieces, and a write that stops
// (cancelled, or the program killed) leaves no file and, after the next add, no pieces.
#include "attachments/AttachmentStore.h"
#include "attachments/FileHashes.h"
#include "books/BatchExport.h"
#include "books/BatchImport.h"
#include "books/BookStore.h"
#include "ebooks/EbookInspect.h"
#include "ebooks/FullTextIndex.h"
#include "platform/BlobStream.h"
#include "platform/FDConnection.h"
#include "platform/FileContent.h"
#include "security/DatabaseRekey.h"
#include "session/DataFile.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

constexpr qint64 Piece = 4096;

void useSmallPieces()
{
    FileContent::setPieceBytes(Piece);
    BlobStream::setChunkBytes(Piece); // one piece per transaction, and per progress call
}

void openCatalogue(FDConnection &connection)
{
    connection.Params.Add(QStringLiteral("DriverID=SQLite"));
    connection.Params.Add(QStringLiteral("Database=Zendok.db"));
    connection.Params.Add(QStringLiteral("Password=Wirmal.Qex"));
}

struct Database {
    TempWorkFolder folder;
    FDConnection connection;

    Database()
    {
        openCatalogue(connection);
        for (const QString &statement : DataFile::createStatements())
            connection.ExecSQL(statement);
        FileContent::ensureTables(connection); // as the first file stored would
    }
    qint64 count(const QString &sql, const QVariantList &values = {})
    {
        return connection.ExecSQLScalar(sql, values).toLongLong();
    }
    qint64 pieces() { return count(QStringLiteral("select count(*) from fujiankuai")); }
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.file(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a test file");
        return path;
    }
};

// Different bytes in every piece, NULs included.
QByteArray content(qint64 size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / Piece + seed) & 0xff);
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readAt(QIODevice &device, qint64 at, qint64 n)
{
    if (!device.seek(at))
        return QByteArrayLiteral("<seek failed>");
    return device.read(n);
}

// The child run of crashWhileStoring: stores the file in the working folder's catalogue and is
// killed, as by a power cut, once a few pieces are in.
int storeAndDie(const QString &path)
{
    useSmallPieces();
    FDConnection connection;
    openCatalogue(connection);
    const auto stored = AttachmentStore::LoadFileToDB(connection, path, {}, {}, 1, {}, [](qint64 done) {
        if (done >= 3 * Piece)
            std::raise(SIGKILL);
        return true;
    });
    return stored.ok() ? 3 : 4; // not killed: the parent says so
}

} // namespace

class TestFileContent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { useSmallPieces(); }
    void cleanup()
    {
        FileContent::setPieceBytes(FileContent::DefaultPieceBytes);
        BlobStream::setChunkBytes(BlobStream::DefaultChunkBytes);
    }

    void everyPathGivesBackTheSameBytes_data()
    {
        QTest::addColumn<qint64>("size");
        for (const qint64 size : {qint64(0), qint64(1), Piece - 1, Piece, Piece + 1, 5 * Piece + 7})
            QTest::addRow("%lld bytes", size) << size;
    }
    void everyPathGivesBackTheSameBytes()
    {
        QFETCH(qint64, size);
        Database db;
        const QByteArray bytes = content(size);
        const QString path = db.write(QStringLiteral("book.bin"), bytes);
        const auto stored = AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 1);
        QVERIFY2(stored.ok(), qPrintable(stored.error()));
        const qint64 id = stored->id;

        // A file of one piece at most is the value of the row, as always; a larger one is in pieces.
        const bool pieced = size > Piece;
        QCOMPARE(db.pieces(), pieced ? (size + Piece - 1) / Piece : 0);
        QCOMPARE(db.count(QStringLiteral("select fujian is null from htfujian where Id = ?"), {id}),
                 pieced ? 1 : 0);
        QCOMPARE(AttachmentStore::listAttachments(db.connection, 1).value(0).size, size);
        QCOMPARE(FileContent::size(db.connection, id), size);

        // The copy made to open it, and an export.
        QBuffer copy;
        copy.open(QIODevice::WriteOnly);
        const Result<qint64> copied = AttachmentStore::exportAttachment(db.connection, id, copy);
        QVERIFY2(copied.ok(), qPrintable(copied.error()));
        QCOMPARE(*copied, size);
        QCOMPARE(copy.data(), bytes);

        // The reader's device: the last bytes, a stretch across a piece's end, then all of it.
        FileContent::Device device(db.connection, id);
        QVERIFY2(device.open(QIODevice::ReadOnly), qPrintable(device.errorString()));
        QCOMPARE(device.size(), size);
        const qint64 tail = std::min<qint64>(size, 10);
        QCOMPARE(readAt(device, size - tail, 100), bytes.right(tail));
        if (size > Piece + 3)
            QCOMPARE(readAt(device, Piece - 3, 7), bytes.mid(Piece - 3, 7));
        QCOMPARE(readAt(device, 0, size + 1), bytes);

        // The hash that finds a file already stored.
        const auto holder = FileHashes::storedCopyOf(db.connection, path);
        QVERIFY2(holder.ok(), qPrintable(holder.error()));
        QVERIFY(holder->has_value());
        QCOMPARE((*holder)->fileId, id);
    }

    // A book's pieced file comes in by the folder import, is indexed to its last piece, and goes out
    // by the export, byte for byte.
    void importedAndExportedInPieces()
    {
        Database db;
        QDir().mkpath(db.folder.file(QStringLiteral("in")));
        // Several pieces of UTF-8, a word only in the last one.
        const QByteArray text = QByteArray("第一章 开始\n").repeated(3000) + "zephyrquill\n";
        db.write(QStringLiteral("in/小说.txt"), text);
        BatchImport::Options options;
        options.today = QDate(2024, 5, 1);
        const BatchImport::Report imported =
            BatchImport::run(db.connection, db.folder.file(QStringLiteral("in")), options);
        QVERIFY2(imported.error.isEmpty(), qPrintable(imported.error));
        QCOMPARE(imported.filesStored, 1);
        QCOMPARE(db.pieces(), (text.size() + Piece - 1) / Piece);
        ebooks::FullTextIndex index(db.connection);
        index.indexPending();
        QCOMPARE(index.search(QStringLiteral("zephyrquill")).size(), 1);

        const QList<BatchExport::Item> items = BatchExport::itemsOfCategory(db.connection, 0, false);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().size, text.size());
        const QString out = db.folder.file(QStringLiteral("out"));
        QDir().mkpath(out);
        const BatchExport::Report exported = BatchExport::run(db.connection, items, out);
        QCOMPARE(exported.written, 1);
        const QStringList written = QDir(out).entryList(QDir::Files);
        QCOMPARE(written.size(), 1);
        QCOMPARE(readFile(out + u'/' + written.first()), text);
    }

    // A file stored whole by an earlier version (larger than a piece) reads as before.
    void aFileStoredWholeStillReads()
    {
        Database db;
        const QByteArray bytes = content(3 * Piece + 5, 7);
        db.connection.ExecSQL(
            QStringLiteral("insert into htfujian(Id, htxxID, filename, leixing, pic, fujian) "
                           "values(7, 1, 'old.pdf', 'pdf', x'00', ?)"),
            {bytes});
        QCOMPARE(AttachmentStore::findAttachment(db.connection, 7)->size, bytes.size());
        FileContent::Device device(db.connection, 7);
        QVERIFY2(device.open(QIODevice::ReadOnly), qPrintable(device.errorString()));
        QCOMPARE(device.size(), bytes.size());
        QCOMPARE(readAt(device, bytes.size() - 6, 6), bytes.right(6));
        QCOMPARE(readAt(device, 0, bytes.size()), bytes);
        QBuffer copy;
        copy.open(QIODevice::WriteOnly);
        QVERIFY(AttachmentStore::exportAttachment(db.connection, 7, copy).ok());
        QCOMPARE(copy.data(), bytes);
        QCOMPARE(db.pieces(), 0);
    }

    // Deleting an attachment, or its book, deletes its pieces and nothing of another file.
    void deletingTakesThePieces()
    {
        Database db;
        db.connection.ExecSQL(
            QStringLiteral("insert into htxx(Id, FID, hetongID, biaoti) values(1, 0, 'A1', 'a')"));
        db.connection.ExecSQL(
            QStringLiteral("insert into htxx(Id, FID, hetongID, biaoti) values(2, 0, 'A2', 'b')"));
        const auto first = AttachmentStore::LoadFileToDB(
            db.connection, db.write(QStringLiteral("a.pdf"), content(3 * Piece)), {}, {}, 1);
        const auto second = AttachmentStore::LoadFileToDB(
            db.connection, db.write(QStringLiteral("b.pdf"), content(2 * Piece + 1, 1)), {}, {}, 1);
        const auto third = AttachmentStore::LoadFileToDB(
            db.connection, db.write(QStringLiteral("c.pdf"), content(4 * Piece, 2)), {}, {}, 2);
        QVERIFY(first.ok() && second.ok() && third.ok());
        QCOMPARE(db.pieces(), 3 + 3 + 4);

        QVERIFY(AttachmentStore::deleteAttachment(db.connection, first->id));
        QCOMPARE(db.pieces(), 3 + 4);
        BookStore::remove(db.connection, 2);
        QCOMPARE(db.pieces(), 3);
        QCOMPARE(db.count(QStringLiteral("select count(*) from fujianfen")), 1);
        QBuffer copy;
        copy.open(QIODevice::WriteOnly);
        QVERIFY(AttachmentStore::exportAttachment(db.connection, second->id, copy).ok());
        QCOMPARE(copy.data(), content(2 * Piece + 1, 1));
    }

    // A change of the database password carries the pieces and the trigger that deletes them.
    void aNewPasswordKeepsThePieces()
    {
        Database db;
        const QByteArray bytes = content(6 * Piece + 9, 5);
        const auto stored = AttachmentStore::LoadFileToDB(
            db.connection, db.write(QStringLiteral("kept.bin"), bytes), {}, {}, 1);
        QVERIFY2(stored.ok(), qPrintable(stored.error()));
        DatabaseRekey::run(db.connection, QStringLiteral("Neu.Wort 7"),
                           db.folder.file(QStringLiteral("Zendok.tmp")));
        FDConnection reopened;
        reopened.Params.Add(QStringLiteral("DriverID=SQLite"));
        reopened.Params.Add(QStringLiteral("Database=Zendok.db"));
        reopened.Params.Add(QStringLiteral("Password=Neu.Wort 7"));
        FileContent::Device device(reopened, stored->id);
        QVERIFY2(device.open(QIODevice::ReadOnly), qPrintable(device.errorString()));
        QCOMPARE(readAt(device, bytes.size() - 9, 9), bytes.right(9));
        QCOMPARE(readAt(device, 0, bytes.size()), bytes);
        device.close();
        QVERIFY(AttachmentStore::deleteAttachment(reopened, stored->id));
        QCOMPARE(reopened.ExecSQLScalar(QStringLiteral("select count(*) from fujiankuai")).toInt(), 0);
    }

    // A cancelled add leaves no attachment and no piece; the file goes in whole the next time.
    void aCancelledAddLeavesNothing()
    {
        Database db;
        const QString path = db.write(QStringLiteral("big.zip"), content(10 * Piece));
        const auto cancelled = AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 1, {},
                                                             [](qint64 done) { return done < 4 * Piece; });
        QVERIFY(cancelled.cancelled());
        QCOMPARE(db.count(QStringLiteral("select count(*) from htfujian")), 0);
        QCOMPARE(db.pieces(), 0);
        QCOMPARE(db.count(QStringLiteral("select count(*) from fujianfen")), 0);
        QVERIFY(!db.connection.InTransaction());
        const auto again = AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 1);
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(db.pieces(), 10);
    }

    // The program killed in the middle of an add: no attachment shows, and the pieces it left go
    // with the next add, which itself is stored whole.
    void piecesOfAKilledAddGoAtTheNextAdd()
    {
        Database db;
        const QByteArray bytes = content(12 * Piece, 3);
        const QString path = db.write(QStringLiteral("killed.bin"), bytes);
        db.connection.Close();
        QProcess child;
        child.setWorkingDirectory(db.folder.path());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--store-and-die"), path});
        QVERIFY(child.waitForFinished(60'000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(db.count(QStringLiteral("select count(*) from htfujian")), 0);
        QVERIFY(db.pieces() >= 3); // what the killed run left
        QCOMPARE(AttachmentStore::listAttachments(db.connection, 1).size(), 0);
        const auto next = AttachmentStore::LoadFileToDB(db.connection, path, {}, {}, 1);
        QVERIFY2(next.ok(), qPrintable(next.error()));
        QCOMPARE(db.pieces(), 12);
        QCOMPARE(db.count(QStringLiteral("select count(*) from fujianfen")), 1);
        QBuffer copy;
        copy.open(QIODevice::WriteOnly);
        QVERIFY(AttachmentStore::exportAttachment(db.connection, next->id, copy).ok());
        QCOMPARE(copy.data(), bytes);
    }
};

int main(int argc, char **argv)
{
    // This program is also the child that looks inside the files, as the application is.
    if (ebooks::isInspectChild(argc, argv))
        return ebooks::runInspectChild(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--store-and-die") == 0) {
        QCoreApplication app(argc, argv);
        return storeAndDie(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TestFileContent test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filecontent.moc"
