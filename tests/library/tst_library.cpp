// Backup, start-up copy and compaction of the catalogue: what stays whole when they are cancelled,
// meet a full disk, or run while the program goes on using the database.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "exchange/Backup.h"
#include "platform/DataError.h"
#include "platform/FDConnection.h"
#include "platform/FDQuery.h"
#include "platform/FileCopy.h"
#include "security/PasswordHash.h"
#include "session/DataFile.h"
#include "session/Rights.h"
#include "session/Settings.h"
#include "support/TestSupport.h"
#include "widgets/JobProgressWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Every row of every table of the program, in key order, as text (blobs as hex).
QStringList contents(FDConnection &connection)
{
    QStringList rows;
    for (const char *table : {"hetongfenname", "user", "wldw", "htxx", "htfujian"}) {
        FDQuery query(&connection);
        query.Open(QStringLiteral("select * from %1 order by Id").arg(QLatin1StringView(table)));
        for (; !query.Eof(); query.Next()) {
            QStringList fields{QLatin1StringView(table)};
            for (int i = 0; i < query.FieldCount(); ++i) {
                const QVariant value = query.Fields(i).Value();
                fields << (value.typeId() == QMetaType::QByteArray
                               ? QString::fromLatin1(value.toByteArray().toHex())
                               : value.toString());
            }
            rows << fields.join(u'|');
        }
    }
    return rows;
}

std::unique_ptr<FDConnection> openFile(const QString &name)
{
    auto connection = std::make_unique<FDConnection>();
    connection->Params.Add(QStringLiteral("Database=") + name);
    connection->Params.Add(QStringLiteral("Password=") + Settings::databaseKey());
    return connection;
}

// Files a copy in the making leaves beside its target ("Zendok.bak.Ab12Cd").
QStringList unfinishedCopies(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("Zendok.???.??????")}, QDir::Files | QDir::Hidden);
}

void addAttachments(FDConnection &connection, int count, int size)
{
    connection.ExecSQL(QStringLiteral("insert into htxx(FID, biaoti) values(1, '扫描本')"));
    const qint64 book = connection.lastInsertRowId();
    for (int i = 0; i < count; ++i)
        connection.ExecSQL(
            QStringLiteral("insert into htfujian(htxxID, filename, leixing, fujian) values(?, ?, 'pdf', ?)"),
            {book, QStringLiteral("scan%1.pdf").arg(i), randomBytes(size, quint32(i + 1))});
}

// Waits for the progress window of a long job and clicks its cancel button, as the user would;
// then `afterClick` runs.
class CancelWhenShown : public QObject {
public:
    explicit CancelWhenShown(std::function<void()> afterClick) : m_afterClick(std::move(afterClick))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QProgressDialog *>(findWindow());
            if (!dialog || !dialog->isVisible())
                return;
            auto *cancel = dialog->findChild<QPushButton *>();
            if (!cancel)
                return;
            m_poll.stop();
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
            m_afterClick();
        });
        m_poll.start(10);
    }
    bool clicked = false;

private:
    static QWidget *findWindow()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1StringView("jobProgress"))
                return widget;
        return nullptr;
    }
    QTimer m_poll;
    std::function<void()> m_afterClick;
};

} // namespace

class TestLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        maintenance::copyChunkBytes = 32 * 1024; // small files span many pieces
        maintenance::progressWindowDelayMs = 0;
    }
    void cleanup()
    {
        maintenance::copyChunkBytes = 8 << 20;
        maintenance::progressWindowDelayMs = 500;
    }

    // The start-up copy is taken while the program goes on reading and writing: it opens with the
    // key, is sound, and holds the database exactly as one of its commits left it.
    void startupCopyWhileStatementsRun()
    {
        TempWorkFolder folder;
        {
            FDConnection connection;
            DataFile::open(connection); // creates the database: nothing to copy yet
            addAttachments(connection, 12, 256 * 1024);
        }
        FDConnection connection;
        DataFile::open(connection); // starts the copy in the background
        constexpr int writes = 25;
        for (int i = 0; i < writes; ++i) {
            connection.ExecSQL(QStringLiteral("insert into wldw(mingchen) values(?)"),
                               {QStringLiteral("作者%1").arg(i)});
            QCOMPARE(connection.ExecSQLScalar(QStringLiteral("select count(*) from wldw")).toInt(), i + 1);
            QVERIFY(connection.ExecSQLScalar(QStringLiteral("select count(*) from htfujian")).toInt() == 12);
        }
        const QStringList whole = contents(connection);
        connection.waitForBackgroundTask();
        QVERIFY(unfinishedCopies(folder.path()).isEmpty());

        const QString copy = folder.file(QStringLiteral("Zendok.tmp"));
        exchange::checkDatabaseFile(copy, Settings::databaseKey()); // opens with the key, sound
        auto copied = openFile(QStringLiteral("Zendok.tmp"));
        const QStringList rows = contents(*copied);
        // The authors written meanwhile: the copy has the first n of them, n the count at its commit.
        const int authors = int(rows.filter(QRegularExpression(QStringLiteral("^wldw\\|"))).size());
        QStringList expected = whole;
        const QStringList allAuthors = whole.filter(QRegularExpression(QStringLiteral("^wldw\\|")));
        for (const QString &row : allAuthors.mid(authors))
            expected.removeOne(row);
        QCOMPARE(rows, expected);
    }

    // 备份 cancelled in the middle: the previous "Zendok.bak" stays byte for byte, no piece is left.
    void cancelledBackupKeepsTheOldOne()
    {
        AppFixture app;
        app.start();
        QVERIFY(app.login());
        QVERIFY(waitForTree());
        FDConnection &program = programSession().connection();
        const QString backup = app.folder.file(QStringLiteral("Zendok.bak"));
        action(mainWindow(), "beifen")->trigger();
        QCOMPARE(app.dialogs.lastText(), QStringLiteral("备份文件文件为：Zendok.bak 已经生成！"));
        const QByteArray old = readAll(backup);
        addAttachments(program, 8, 128 * 1024);

        // Another program writing holds the copy at its first piece until the cancel is clicked.
        program.Close();
        auto other = openSecondConnection(Settings::databaseKey());
        other->ExecSQL(QStringLiteral("BEGIN EXCLUSIVE"));
        CancelWhenShown canceller([&other] { other->Commit(); });
        action(mainWindow(), "beifen")->trigger();
        QVERIFY(canceller.clicked);
        QCOMPARE(app.dialogs.lastText(), QStringLiteral("备份已取消，原有的备份文件没有改变。"));
        QCOMPARE(readAll(backup), old);
        QVERIFY(unfinishedCopies(app.folder.path()).isEmpty());
    }

    // A disk that takes no more bytes during 备份: a clear message, the old backup kept.
    void fullDiskDuringBackupKeepsTheOldOne()
    {
        AppFixture app;
        app.start();
        QVERIFY(app.login());
        QVERIFY(waitForTree());
        const QString backup = app.folder.file(QStringLiteral("Zendok.bak"));
        action(mainWindow(), "beifen")->trigger();
        const QByteArray old = readAll(backup);
        addAttachments(programSession().connection(), 4, 256 * 1024);

        // The process may write no file beyond 512 KiB: writes past it fail as on a full disk.
        rlimit previous{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = 512 * 1024;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        action(mainWindow(), "beifen")->trigger();
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(app.dialogs.shown.last().kind, QStringLiteral("error"));
        const QString message = app.dialogs.lastText();
        QVERIFY2(message.contains(QStringLiteral("磁盘空间不足或文件大小受限")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("原有的备份文件没有改变")), qPrintable(message));
        QCOMPARE(readAll(backup), old);
        QVERIFY(unfinishedCopies(app.folder.path()).isEmpty());
    }

    // 压缩数据库 after stored files were deleted: every row kept, the file smaller, the space named.
    void compactKeepsEveryRowAndFreesSpace()
    {
        AppFixture app;
        app.start();
        QVERIFY(app.login());
        QVERIFY(waitForTree());
        FDConnection &program = programSession().connection();
        addAttachments(program, 10, 256 * 1024);
        program.ExecSQL(QStringLiteral("delete from htfujian where Id % 2 = 0"));
        const QStringList before = contents(program);
        const QString database = app.folder.file(QStringLiteral("Zendok.db"));
        const qint64 sizeBefore = QFileInfo(database).size();

        QAction *yasuo = mainWindow()->findChild<QAction *>(QStringLiteral("yasuo"));
        QVERIFY(yasuo);
        QVERIFY(yasuo->isEnabled());
        yasuo->trigger();
        QVERIFY2(app.dialogs.lastText().startsWith(QStringLiteral("数据库已压缩，腾出了 ")),
                 qPrintable(app.dialogs.lastText()));
        QVERIFY(QFileInfo(database).size() < sizeBefore - 4 * 256 * 1024);
        auto reader = openSecondConnection(Settings::databaseKey());
        QCOMPARE(contents(*reader), before);
        QCOMPARE(scalar(*reader, QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(scalar(program, QStringLiteral("PRAGMA secure_delete")).toInt(), 1);
    }

    // Without the modify right of 6系统管理 the command is off, and refused when reached anyway.
    void compactRefusedWithoutTheRight()
    {
        AppFixture app;
        app.start();
        FDConnection &program = programSession().connection();
        program.ExecSQL(QStringLiteral("insert into user(yonghu, zhiwei, passw) values('Lin', '', ?)"),
                        {PasswordHash::hash(QStringLiteral("lin"))});
        const int lin = int(program.lastInsertRowId());
        Rights::AccountRights rights = Rights::AccountRights::all();
        rights.set(Rights::Area::System, Rights::Right::Modify, false);
        QVERIFY(Rights::save(program, lin, rights) == Rights::SaveResult::Saved);
        QVERIFY(app.login(QStringLiteral("Lin"), QStringLiteral("lin")));
        const QString database = app.folder.file(QStringLiteral("Zendok.db"));
        QAction *yasuo = mainWindow()->findChild<QAction *>(QStringLiteral("yasuo"));
        QVERIFY(yasuo);
        QVERIFY(!yasuo->isEnabled());
        program.Close();
        const QByteArray untouched = readAll(database);
        yasuo->setEnabled(true); // reached anyway (the rights changed under the window)
        yasuo->trigger();
        QCOMPARE(app.dialogs.lastText(), QStringLiteral("您没有“6系统管理”的修改权限，此操作没有执行。"));
        QCOMPARE(readAll(database), untouched);
    }
};

QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
