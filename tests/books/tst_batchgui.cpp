// 批量导入电子书 and 导出电子书 through the real main window: the menu items, the folder dialog
// through the dialog seam, the strip on the status bar, the report, a drop, and the rights.
#include "../ebooks/EbookSamples.h"
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStrip.h"
#include "books/BatchCommands.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "ebooks/EbookInspect.h"
#include "platform/DBGridEh.h"
#include "platform/FDQuery.h"
#include "security/PasswordHash.h"
#include "session/Rights.h"
#include "support/TestSupport.h"
#include "tree/CategoryTreeView.h"
#include "tree/TreeUtils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

namespace {

QByteArray epub(const QString &title, const QString &author)
{
    return samples::epub({{QStringLiteral("OEBPS/content.opf"),
                           samples::opf(QStringLiteral("<dc:title>%1</dc:title><dc:creator>%2</dc:creator>")
                                            .arg(title.toHtmlEscaped(), author),
                                        {}, {})}});
}

bool dropFolder(QWidget *target, const QString &folder)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder)});
    const QPoint at = target->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

class TestBatchWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    Tmain *m = nullptr;

    FDConnection &db() { return programSession().connection(); }
    BatchCommands *batch() { return m->findChild<BatchCommands *>(QStringLiteral("batchCommands")); }

    QString put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = app->folder.file(relative);
        QDir().mkpath(QFileInfo(path).path());
        [&] { QVERIFY(samples::write(path, bytes)); }();
        return path;
    }

    // The menu item of 图书管理 with this object name, triggered as a click on it would.
    void runMenuItem(const char *name)
    {
        QAction *item = menu(m, "MenuItem3")->findChild<QAction *>(QLatin1String(name));
        if (!item) // items are the menu's actions, not children, in some Qt versions
            for (QAction *a : menu(m, "MenuItem3")->actions())
                if (a->objectName() == QLatin1String(name))
                    item = a;
        QVERIFY2(item, name);
        QVERIFY(item->isEnabled());
        item->trigger();
    }

    // Waits for the batch that runs to end and returns the report it showed.
    Dialogs::Shown waitForReport(const QString &caption)
    {
        QSignalSpy finished(batch(), &BatchCommands::finished);
        if (batch()->busy())
            [&] { QVERIFY(finished.wait(60'000)); }();
        for (qsizetype i = app->dialogs.shown.size() - 1; i >= 0; --i) // the last: a question may come first
            if (app->dialogs.shown.at(i).caption == caption)
                return app->dialogs.shown.at(i);
        return {};
    }

    int bookCount() { return int(scalar(db(), QStringLiteral("select count(*) from htxx")).toInt()); }

    // The stored files the full-text index has read (its table is made with the first).
    int indexedFiles()
    {
        if (!scalar(db(), QStringLiteral("select count(*) from sqlite_master where name = 'fulltext_files'"))
                 .toInt())
            return 0;
        return scalar(db(), QStringLiteral("select count(*) from fulltext_files")).toInt();
    }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
        m = mainWindow();
        QVERIFY(waitForTree());
        QVERIFY(batch());
    }
    void cleanup()
    {
        app.reset();
        m = nullptr;
    }

    // The menu holds the two commands after 删除.
    void commandsFollowDeleteInTheMenu()
    {
        QStringList names;
        for (QAction *a : menu(m, "MenuItem3")->actions())
            names << a->objectName();
        const qsizetype del = names.indexOf(QStringLiteral("N15"));
        QVERIFY(del >= 0);
        QCOMPARE(names.mid(del + 1, 2), (QStringList{QStringLiteral("N26"), QStringLiteral("N27")}));
        QCOMPARE(m->findChild<QAction *>(QStringLiteral("pldaoru"))->text(),
                 QStringLiteral("批量导入电子书"));
        QCOMPARE(m->findChild<QAction *>(QStringLiteral("pldaochu"))->text(), QStringLiteral("导出电子书"));
    }

    // A folder chosen in the dialog goes into the selected category while the window stays in use;
    // its subfolders become categories; the report counts what happened; a second run adds nothing;
    // the files then go out again under their titles.
    void importThenExport()
    {
        put(QStringLiteral("书库/围城.pdf"),
            samples::pdf({QStringLiteral("围城")}, Qt::red, QStringLiteral("钱钟书")));
        put(QStringLiteral("书库/围城.epub"), epub(QStringLiteral("围城"), QStringLiteral("钱钟书")));
        put(QStringLiteral("书库/合集.epub"), epub(QStringLiteral("上/下: 合集"), QStringLiteral("佚名")));
        put(QStringLiteral("书库/坏书.pdf"), "not a pdf");
        put(QStringLiteral("书库/笔记.txt"), "notes");
        put(QStringLiteral("书库/副本/笔记.txt"), "notes");
        put(QStringLiteral("书库/科幻/三体.txt"), "three bodies");
        QVERIFY(selectCategory(2));
        pageControl(m)->setCurrentWidget(tabSheet(m, 1));

        app->dialogs.answers.append(QVariant(QVariantList{app->folder.file(QStringLiteral("书库")), true}));
        runMenuItem("N26");
        QCOMPARE(app->dialogs.shown.last().kind, QStringLiteral("folder"));
        QCOMPARE(app->dialogs.shown.last().text, QStringLiteral("把子文件夹建成分类"));
        auto *strip = named<QWidget>(m, QStringLiteral("StatusBar1"))
                          ->findChild<QWidget *>(QStringLiteral("batchStrip"));
        QVERIFY(strip);
        const bool stripShown = strip->isVisible() || !batch()->busy();
        QVERIFY(stripShown);
        const Dialogs::Shown report = waitForReport(QStringLiteral("批量导入电子书"));
        QVERIFY2(report.text.startsWith(
                     QStringLiteral("新增图书 5 本，存入文件 6 个，跳过重复文件 1 个，未导入文件 0 个。")),
                 qPrintable(report.text));
        QVERIFY(report.text.contains(QStringLiteral("坏书.pdf")));
        QCOMPARE(report.icon, Dialogs::Icon::Warning); // a file without details is named
        QVERIFY(!strip->isVisible());
        QCOMPARE(bookCount(), 5);
        // The full-text index follows the import: every stored file is read into it.
        QTRY_COMPARE_WITH_TIMEOUT(indexedFiles(), 6, 60'000);
        const int scifi =
            scalar(db(), QStringLiteral("select Id from hetongfenname where PID = 2 and CAPTION = '科幻'"))
                .toInt();
        QVERIFY(scifi > 0);
        QTRY_VERIFY(categoryTree(m)->indexOf(scifi).isValid()); // the tree shows the new category
        QCOMPARE(scalar(db(), QStringLiteral("select count(*) from htxx where FID = 2")).toInt(), 4);
        // The list of the selected category shows the new books.
        QTRY_COMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 4);

        // Again: all duplicates.
        app->dialogs.shown.clear();
        app->dialogs.answers.append(QVariant(QVariantList{app->folder.file(QStringLiteral("书库")), true}));
        runMenuItem("N26");
        const Dialogs::Shown again = waitForReport(QStringLiteral("批量导入电子书"));
        QVERIFY2(again.text.startsWith(QStringLiteral("新增图书 0 本，存入文件 0 个，跳过重复文件 7 个")),
                 qPrintable(again.text));
        QCOMPARE(bookCount(), 5);

        // Out again: the list shown, or the category with its subcategories: the list is chosen.
        app->dialogs.shown.clear();
        const QString target = app->folder.file(QStringLiteral("导出"));
        QDir().mkpath(target);
        put(QStringLiteral("导出/笔记.txt"), "someone else's");
        QVERIFY(waitForTree());
        QVERIFY(selectCategory(2));
        QTRY_COMPARE(bookListPage(m)->bookGrid->model()->rowCount(), 4);
        app->dialogs.answers = {Dialogs::Yes, QVariant(QVariantList{target, false})};
        runMenuItem("N27");
        const Dialogs::Shown written = waitForReport(QStringLiteral("导出电子书"));
        QVERIFY2(written.text.startsWith(QStringLiteral("导出文件 5 个")), qPrintable(written.text));
        const QStringList files = QDir(target).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files,
                 (QStringList{QStringLiteral("上_下_ 合集 - 佚名.epub"), QStringLiteral("围城 - 钱钟书.epub"),
                              QStringLiteral("围城 - 钱钟书.pdf"), QStringLiteral("坏书.pdf"),
                              QStringLiteral("笔记 (2).txt"), QStringLiteral("笔记.txt")}));
        QFile mine(QDir(target).filePath(QStringLiteral("笔记.txt")));
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("someone else's")); // never overwritten
    }

    // 取消 on the strip stops the import; what was done stays, and the next run completes it.
    void cancelThenRunAgain()
    {
        for (int i = 0; i < 12; ++i)
            put(QStringLiteral("多/书%1.txt").arg(i), QByteArray(256 * 1024, char('a' + i)));
        QVERIFY(selectCategory(3));
        app->dialogs.answers.append(app->folder.file(QStringLiteral("多")));
        runMenuItem("N26");
        auto *cancel = named<QWidget>(m, QStringLiteral("StatusBar1"))
                           ->findChild<QPushButton *>(QStringLiteral("batchCancel"));
        QVERIFY(cancel);
        if (batch()->busy())
            QTest::mouseClick(cancel, Qt::LeftButton);
        const Dialogs::Shown cut = waitForReport(QStringLiteral("批量导入电子书"));
        const int first = bookCount();
        QVERIFY2(cut.text.contains(QStringLiteral("导入已取消")) || first == 12, qPrintable(cut.text));
        app->dialogs.shown.clear();
        app->dialogs.answers.append(app->folder.file(QStringLiteral("多")));
        runMenuItem("N26");
        const Dialogs::Shown rest = waitForReport(QStringLiteral("批量导入电子书"));
        QVERIFY2(rest.text.startsWith(QStringLiteral("新增图书 %1 本").arg(12 - first)),
                 qPrintable(rest.text));
        QCOMPARE(bookCount(), 12);
    }

    // A folder dropped on the tree is imported into the selected category; a file is not taken.
    void folderDroppedOnTheTree()
    {
        put(QStringLiteral("拖入/一本书.txt"), "dropped");
        QVERIFY(selectCategory(4));
        QVERIFY(
            !dropFolder(categoryTree(m)->viewport(), app->folder.file(QStringLiteral("拖入/一本书.txt"))));
        QVERIFY(dropFolder(categoryTree(m)->viewport(), app->folder.file(QStringLiteral("拖入"))));
        QTRY_VERIFY(batch()->busy() || bookCount() == 1);
        const Dialogs::Shown report = waitForReport(QStringLiteral("批量导入电子书"));
        QVERIFY2(report.text.startsWith(QStringLiteral("新增图书 1 本")), qPrintable(report.text));
        QCOMPARE(scalar(db(), QStringLiteral("select FID from htxx")).toInt(), 4);
    }

    // A file attached by hand whose content is in the catalogue already is stored, with a warning
    // naming the book that holds it.
    void attachingAStoredFileWarns()
    {
        put(QStringLiteral("单本/呐喊.txt"), "nahan");
        QVERIFY(selectCategory(5));
        app->dialogs.answers.append(app->folder.file(QStringLiteral("单本")));
        runMenuItem("N26");
        waitForReport(QStringLiteral("批量导入电子书"));
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        DBGridEh *grid = bookPage(m)->bookGrid;
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(0, 3)).center());
        QVERIFY(programSession().currentBook > 0);
        app->dialogs.shown.clear();
        app->dialogs.answers.append(QStringList{put(QStringLiteral("另一个.txt"), "nahan")});
        bookPage(m)->attachButton->click();
        QTRY_VERIFY(app->dialogs.shown.size() >= 2);
        QVERIFY2(app->dialogs.lastText().contains(QStringLiteral("“另一个.txt”已经保存在图书“呐喊”")),
                 qPrintable(app->dialogs.lastText()));
        QCOMPARE(scalar(db(), QStringLiteral("select count(*) from htfujian")).toInt(), 2); // stored anyway
    }

    // Import needs the add right of 5新增图书, export the view right of 2图书列表.
    void rightsGovernTheCommands_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("mayImport");
        QTest::addColumn<bool>("mayExport");
        QTest::newRow("no add of 5新增图书")
            << int(Rights::Area::NewBooks) << int(Rights::Right::Add) << false << true;
        QTest::newRow("no view of 2图书列表")
            << int(Rights::Area::Books) << int(Rights::Right::View) << true << false;
        QTest::newRow("no delete of 2图书列表")
            << int(Rights::Area::Books) << int(Rights::Right::Delete) << true << true;
    }
    void rightsGovernTheCommands()
    {
        QFETCH(int, area);
        QFETCH(int, right);
        QFETCH(bool, mayImport);
        QFETCH(bool, mayExport);
        db().ExecSQL(QStringLiteral("insert into user(yonghu, zhiwei, passw) values('Lin', '', ?)"),
                     {PasswordHash::hash(QStringLiteral("lin"))});
        Rights::AccountRights rights = Rights::AccountRights::all();
        rights.set(Rights::Area(area), Rights::Right(right), false);
        QCOMPARE(Rights::save(db(), int(db().lastInsertRowId()), rights), Rights::SaveResult::Saved);
        endProgram();
        beginProgram();
        app->start();
        QVERIFY(app->login(QStringLiteral("Lin"), QStringLiteral("lin")));
        m = mainWindow();
        QVERIFY(waitForTree());
        auto *pldaoru = m->findChild<QAction *>(QStringLiteral("pldaoru"));
        auto *pldaochu = m->findChild<QAction *>(QStringLiteral("pldaochu"));
        QCOMPARE(pldaoru->isEnabled(), mayImport);
        QCOMPARE(pldaochu->isEnabled(), mayExport);
        // Reached another way (a drop), the import checks its right again. (Without the view right of
        // 2图书列表 the tree itself is closed.)
        if (area == int(Rights::Area::Books))
            return;
        put(QStringLiteral("权限/书.txt"), "x");
        QCOMPARE(dropFolder(categoryTree(m)->viewport(), app->folder.file(QStringLiteral("权限"))),
                 mayImport);
        if (mayImport)
            waitForReport(QStringLiteral("批量导入电子书"));
        QCOMPARE(bookCount(), mayImport ? 1 : 0);
    }
};

int main(int argc, char *argv[])
{
    // This program is also the child that looks inside the files, as the application is.
    if (ebooks::isInspectChild(argc, argv))
        return ebooks::runInspectChild(argc, argv);
    QApplication application(argc, argv);
    TestBatchWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_batchgui.moc"
