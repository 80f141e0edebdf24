// Desktop integration: what `cmake --install` lays out (program, menu entry, icons, AppStream
// metadata, each accepted by its validator), the window icon, and the working folder of a start
// from the desktop menu.
#include "app/Startup.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>

namespace {
// The menu entry and metainfo file names below are made from this id, and the application's
// desktop file name must equal it.
const QString appId = QStringLiteral("example.zendok.Zendok");
const QString programName = QStringLiteral("墨屿私密电子书管理软件");

// exitCode stays -1 unless the process finished normally in time, so a check against 0 also fails
// on a crash or a timeout.
struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // The channels are merged so a failure message shows the tool's errors along with its normal
    // output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    // The wait is two minutes; a crash or timeout leaves the exit code at -1 while still
    // collecting whatever output there was.
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> readDesktopEntry(const QString &path)
{
    // An empty map means the file could not be opened or has no [Desktop Entry] group.
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Every group header turns inEntry off, except the [Desktop Entry] header, which turns it
        // on. Keys of any later group are therefore never mixed in.
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

// Text of the first element with this name, or of a given attribute of it.
QString readXml(const QString &path, const QString &element, const QString &attribute = {})
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        // Only the first start element with the name counts. The result is an empty string when
        // there is none or the file cannot be opened.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element)
            return attribute.isEmpty() ? xml.readElementText() : xml.attributes().value(attribute).toString();
    }
    return {};
}
} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Every install test looks inside this temporary prefix, which is removed when the test
        // object is destroyed.
        QVERIFY(m_prefix.isValid());
        // The build's cmake and build folder come in as compile-time macros. The install runs
        // once, into the temporary prefix, before any test function.
        const Run install =
            run(QStringLiteral(ZENDOK_CMAKE), {QStringLiteral("--install"), QStringLiteral(ZENDOK_BUILD_DIR),
                                               QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
        // Both the value and whether it was set at all are kept, because an empty variable and an
        // unset one are different to the XDG lookup.
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    }

    // cleanup runs after each test function, so a test that sets XDG_DATA_HOME cannot leak it into
    // the next one.
    void cleanup()
    {
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_savedDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    // Each row names one file relative to the prefix; the test requires it to exist and not be
    // empty.
    void installedFiles_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("program") << "bin/zendok";
        QTest::newRow("menu entry") << "share/applications/" + appId + ".desktop";
        QTest::newRow("metainfo") << "share/metainfo/" + appId + ".metainfo.xml";
        QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/zendok.svg";
    }

    void installedFiles()
    {
        QFETCH(QString, relative);
        const QFileInfo file(m_prefix.filePath(relative));
        QVERIFY2(file.isFile(), qPrintable(relative));
        QVERIFY(file.size() > 0);
        // Only the program under bin/ also has to be executable.
        if (relative.startsWith(QLatin1String("bin/")))
            QVERIFY(file.isExecutable());
    }

    void iconSizes_data()
    {
        QTest::addColumn<int>("size");
        // There is one row per installed PNG size, named like "48x48".
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }

    void iconSizes()
    {
        QFETCH(int, size);
        QImageReader png(
            m_prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/zendok.png").arg(size)));
        // The reader must recognise the file as PNG, its pixel size must match its hicolor folder,
        // and it must actually decode.
        QCOMPARE(png.format(), QByteArray("png"));
        QCOMPARE(png.size(), QSize(size, size));
        QVERIFY(!png.read().isNull());
    }

    void menuEntryStartsTheProgramFromItsDataFolder()
    {
        const QString path = m_prefix.filePath("share/applications/" + appId + ".desktop");
        const QMap<QString, QString> entry = readDesktopEntry(path);
        QCOMPARE(entry.value("Type"), QStringLiteral("Application"));
        QCOMPARE(entry.value("Name"), programName);
        QVERIFY(!entry.value("GenericName").isEmpty());
        // Exec must be exactly the program name followed by the desktop start flag, and its first
        // word must name the installed program.
        QCOMPARE(entry.value("Exec"), QStringLiteral("zendok ") + QLatin1String(desktopStartFlag));
        QVERIFY(QFileInfo(m_prefix.filePath("bin/" + entry.value("Exec").section(' ', 0, 0))).isExecutable());
        // Icon is a bare name, resolved here to the installed scalable SVG.
        QVERIFY(QFileInfo::exists(
            m_prefix.filePath("share/icons/hicolor/scalable/apps/" + entry.value("Icon") + ".svg")));

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // A missing validator skips the rest of the test without failing it; the key checks above
        // have already run.
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (scripts/install-deps installs it)");
        const Run check = run(validator, {path});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    }

    void metainfoNamesTheMenuEntryAndPasses()
    {
        const QString path = m_prefix.filePath("share/metainfo/" + appId + ".metainfo.xml");
        // With no attribute given, readXml returns the element's text.
        QCOMPARE(readXml(path, "id"), appId);
        QCOMPARE(readXml(path, "launchable"), appId + ".desktop");
        QCOMPARE(readXml(path, "launchable", "type"), QStringLiteral("desktop-id"));
        QCOMPARE(readXml(path, "binary"), QStringLiteral("zendok"));

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
        if (validator.isEmpty())
            QSKIP("appstreamcli is not installed (scripts/install-deps installs it)");
        // --no-net keeps the validation from reaching the network.
        const Run check = run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    }

    void windowIconAndDesktopIdentity()
    {
        // The test checks what setupApplication sets: the desktop file name and a window icon with
        // these sizes.
        setupApplication();
        QCOMPARE(QGuiApplication::desktopFileName(), appId);
        const QIcon icon = QApplication::windowIcon();
        const QList<QSize> sizes = icon.availableSizes();
        for (const int size : {16, 32, 48, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        // Asking for 256x256 must give exactly that size, not a scaled-down one.
        QCOMPARE(icon.pixmap(QSize(256, 256)).size(), QSize(256, 256));
    }

    // Qt's standard dialogs and calendars speak Chinese like the rest of the program, whatever the
    // machine's locale.
    void standardDialogsSpeakChinese()
    {
        // The locale is forced to English first, so the Chinese texts below must come from
        // setupApplication and not from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // as under LANG=C or en_US
        setupApplication();
        QDateEdit picker(QDate(2024, 3, 5)); // as the editors' date pickers
        picker.setCalendarPopup(true);
        auto *month =
            picker.calendarWidget()->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        // The picker shows March because its date is 2024-03-05, so its month button must read the
        // Chinese standalone name of month 3.
        QCOMPARE(month->text(), QLocale(QLocale::Chinese, QLocale::China).standaloneMonthName(3));
        QVERIFY(month->text() != QStringLiteral("March"));

        QFileDialog dialog(nullptr, QStringLiteral("打开"));
        // The non-native dialog is used so Qt's own labels and buttons exist to be found by name.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(lookIn && buttons && buttons->button(QDialogButtonBox::Cancel));
        // The label must equal what the installed translator gives for "Look in:" and must differ
        // from the English, which shows the Qt translation was loaded.
        QCOMPARE(lookIn->text(), QCoreApplication::translate("QFileDialog", "Look in:"));
        QVERIFY2(lookIn->text() != QStringLiteral("Look in:"), "qtbase_zh_CN.qm is not loaded");
        QVERIFY(!buttons->button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("Cancel")));
    }

    void workFolder_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<bool>("folderExists");
        // The three rows cover a terminal start (the flag absent) and a menu start with the data
        // folder missing or present.
        QTest::newRow("terminal: stays where started") << false << false;
        QTest::newRow("menu: folder made") << true << false;
        QTest::newRow("menu: existing folder kept") << true << true;
    }

    void workFolder()
    {
        QFETCH(bool, fromMenu);
        QFETCH(bool, folderExists);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A data home whose parents are missing too, with a space and Chinese in its path.
        const QString dataHome = home.filePath(QStringLiteral("用户 数据/share"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        // The expected work folder is the "Zendok" folder under the data home.
        const QString expected = dataHome + QStringLiteral("/Zendok");
        // desktopWorkFolder only computes this path from XDG_DATA_HOME; the folder does not exist
        // yet.
        QCOMPARE(desktopWorkFolder(), expected);
        if (folderExists) {
            // In the "existing" row the folder already holds a 9-byte database file, which must be
            // found again but not replaced.
            QVERIFY(QDir().mkpath(expected));
            QFile database(expected + QStringLiteral("/Zendok.db"));
            QVERIFY(database.open(QIODevice::WriteOnly) && database.write("catalogue") == 9);
        }

        // The current folder is compared with started.path() afterwards to tell whether the start
        // moved away from it.
        TempWorkFolder started;
        QStringList arguments{QStringLiteral("zendok")};
        if (fromMenu)
            arguments << QLatin1String(desktopStartFlag);
        // chooseWorkFolder must succeed in all three rows, including the one where the parents of
        // the folder still have to be made.
        QVERIFY(chooseWorkFolder(arguments));

        if (fromMenu) {
            QCOMPARE(QDir::current().canonicalPath(), QDir(expected).canonicalPath());
            // The database is looked up by its relative name, so it is found only when the current
            // folder is the data folder; a folder just made holds no database.
            QCOMPARE(QFileInfo::exists(QStringLiteral("Zendok.db")), folderExists);
        } else {
            QCOMPARE(QDir::current().canonicalPath(), QDir(started.path()).canonicalPath());
            // A start from the terminal neither changes the folder nor creates the data folder.
            QVERIFY(!QFileInfo::exists(expected));
        }
    }

    void unusableDataFolderLeavesTheWorkingFolder()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString blocker = home.filePath(QStringLiteral("share"));
        QFile file(blocker); // a file where the data folder's parent should be
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Because a plain file stands where the data home should be, the data folder cannot be
        // made beneath it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));

        TempWorkFolder started;
        // The menu start must report failure and leave the current folder where the program
        // started.
        QVERIFY(!chooseWorkFolder({QStringLiteral("zendok"), QLatin1String(desktopStartFlag)}));
        QCOMPARE(QDir::current().canonicalPath(), QDir(started.path()).canonicalPath());
    }

private:
    QTemporaryDir m_prefix;
    QByteArray m_savedDataHome;
    bool m_hadDataHome = false;
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
