// The attachment commands, the strip and the viewer, driven through the real main window.
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStore.h"
#include "attachments/AttachmentStrip.h"
#include "attachments/Formfujian.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "ebooks/FullTextIndexer.h"
#include "platform/BlobStream.h"
#include "platform/DBGridEh.h"
#include "platform/FDQuery.h"
#include "security/PasswordHash.h"
#include "session/Rights.h"
#include "support/TestSupport.h"
#include "tree/TreeUtils.h"
#include "widgets/GradientPanel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <sys/resource.h>

namespace {

QString picture(const char *name) { return testData(QStringLiteral("pictures/") + QLatin1String(name)); }

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Row {
    qint64 id;
    qint64 book;
    QString filename;
    QString leixing;
    QByteArray pic;
    QByteArray fujian;
};

// The attachment rows as a second connection reads them back, in the order they were added.
QList<Row> storedRows()
{
    auto reader = openSecondConnection();
    FDQuery query(reader.get());
    query.Open(QStringLiteral("select Id, htxxID, filename, leixing, pic, fujian from htfujian order by Id"));
    QList<Row> rows;
    for (; !query.Eof(); query.Next())
        rows.append({query.Fields(0).AsInteger(), query.Fields(1).AsInteger(), query.Fields(2).AsString(),
                     query.Fields(3).AsString(), query.Fields(4).AsBytes(), query.Fields(5).AsBytes()});
    return rows;
}

QStringList names(const QList<Row> &rows)
{
    QStringList list;
    for (const Row &row : rows)
        list.append(row.filename);
    return list;
}

// The file names of the strip's entries, from their captions: each caption shows its name on one
// line, whole or shortened in the middle to its 50 pixels, and the tooltip names it whole.
QString caption(const QLabel *label)
{
    const QString name = label->toolTip().section(u'\n', 0, 0);
    const QString shown = label->fontMetrics().elidedText(name, Qt::ElideMiddle, label->width());
    return label->text() == shown
               ? name
               : QStringLiteral("(caption “%1” does not show “%2”)").arg(label->text(), name);
}

QStringList captions(const QList<QLabel *> &labels)
{
    QStringList list;
    for (QLabel *label : labels)
        list.append(caption(label));
    return list;
}

// A drop as it comes from the file manager: the drag enters the widget, moves over it and is
// dropped. True when the widget took the drag and the drop.
bool dropFiles(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

QList<QUrl> fileUrls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}
} // namespace

class TestAttachmentWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    Tmain *m = nullptr;
    QList<qint64> books;

    // Chooses `files` in the next file dialog and runs "添加附件" from its button.
    void attach(const QStringList &files)
    {
        app->dialogs.answers.append(files);
        bookPage(m)->attachButton->click();
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = app->folder.file(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a test file");
        return path;
    }
    void click(QLabel *entry) { QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(3, 3)); }
    // Makes book `row` of the list current by clicking it in the grid of "新增图书".
    void selectBook(int row)
    {
        DBGridEh *grid = bookPage(m)->bookGrid;
        const QRect cell = grid->visualRect(grid->model()->index(row, 3));
        QVERIFY(cell.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(programSession().currentBook, int(books.at(row)));
    }
    void screenshot(QWidget *window, const QString &name)
    {
        if (!qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR"))
            return;
        QCoreApplication::processEvents(); // pending layouts first
        window->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") + u'/' + name);
    }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
        m = mainWindow();
        QTRY_VERIFY(categoryLoader(m) && !categoryLoader(m)->isLoading());
        FDConnection &db = programSession().connection();
        books.clear();
        for (const char *title : {"呐喊", "围城"}) {
            db.ExecSQL(
                QStringLiteral("insert into htxx(FID, hetongID, biaoti, qddate, jsdate, date, userid, jine) "
                               "values(1, ?, ?, '2015/3/3', '2015/3/3', '2015/3/3', 1, 10)"),
                {QString::fromUtf8(title), QString::fromUtf8(title)});
            books.append(db.lastInsertRowId());
        }
        pageControl(m)->setCurrentWidget(tabSheet(m, 4)); // fills its grid
        QCOMPARE(bookPage(m)->bookGrid->model()->rowCount(), 2);
        app->dialogs.shown.clear();
    }
    void cleanup()
    {
        BlobStream::setChunkBytes(BlobStream::DefaultChunkBytes);
        app.reset();
        m = nullptr;
    }

    void everyCommandNeedsABook()
    {
        QCOMPARE(programSession().currentBook, 0);
        for (QAction *command :
             {action(m, "addfu"), action(m, "fuadd"), action(m, "fudel"), action(m, "fuedit")}) {
            app->dialogs.shown.clear();
            command->trigger();
            QCOMPARE(app->dialogs.texts(), QStringList{QStringLiteral("还没有选择图书")});
        }
        QVERIFY(storedRows().isEmpty());
    }

    // Several files of one dialog: rows in the dialog's order, the strip one entry per row.
    void filesAreAttachedInOrderAndShownInTheStrip()
    {
        selectBook(1);
        attach({picture("portrait-600x900.jpg"), picture("cover.png"), picture("exact-400x500.jpg")});
        QCOMPARE(app->dialogs.shown.first().kind, QStringLiteral("openMany"));
        QCOMPARE(app->dialogs.shown.first().text, QString()); // "仅图片" not ticked: no filter
        QCOMPARE(app->dialogs.lastText(), QStringLiteral("附件已经添加！"));
        QCOMPARE(app->dialogs.shown.size(), 2);

        const QList<Row> rows = storedRows();
        QCOMPARE(names(rows), (QStringList{"portrait-600x900.jpg", "cover.png", "exact-400x500.jpg"}));
        for (const Row &row : rows)
            QCOMPARE(row.book, books.at(1));
        QCOMPARE(rows.at(1).leixing, QStringLiteral("png"));
        QCOMPARE(rows.at(1).fujian, readFile(picture("cover.png")));

        QCOMPARE(captions(attachmentStrip(m)->LabelM), names(rows));
        QCOMPARE(attachmentStrip(m)->ImageM.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(attachmentStrip(m)->ImageM[i]->geometry(), QRect(60 * i + 5, 5, 40, 50));
            QCOMPARE(attachmentStrip(m)->LabelM[i]->geometry(), QRect(60 * i + 5, 65, 50, 20));
            QVERIFY(!attachmentStrip(m)->LabelM[i]->wordWrap()); // one line, shortened in the middle
            QVERIFY(attachmentStrip(m)->ImageM[i]->isVisibleTo(m));
            QCOMPARE(attachmentStrip(m)->ImageM[i]->parentWidget(), attachmentStrip(m)->widget());
        }
        // The previews at their own size: the thumbnails fitted inside 100 x 80 in their pictures'
        // proportions, the file type's icon.
        QCOMPARE(attachmentStrip(m)->ImageM[0]->pixmap().size(), QSize(53, 80));
        QCOMPARE(attachmentStrip(m)->ImageM[1]->pixmap().size(), QSize(32, 32));
        QCOMPARE(attachmentStrip(m)->ImageM[2]->pixmap().size(), QSize(64, 80));

        // Another book has its own strip; clicking in either grid switches it.
        selectBook(0);
        QVERIFY(attachmentStrip(m)->ImageM.isEmpty());
        pageControl(m)->setCurrentWidget(tabSheet(m, 1));
        const QRect cell =
            bookListPage(m)->bookGrid->visualRect(bookListPage(m)->bookGrid->model()->index(1, 3));
        QTest::mouseClick(bookListPage(m)->bookGrid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(programSession().currentBook, int(books.at(1)));
        QCOMPARE(captions(attachmentStrip(m)->LabelM), names(rows));
        screenshot(m, QStringLiteral("main-strip.png"));
    }

    void failuresAreNamedAndTheOthersStored_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("failed");
        const QString missing = QDir::temp().filePath(QStringLiteral("zendok-no-such-file.pdf"));
        QTest::newRow("damaged pictures")
            << QStringList{picture("not-a-picture.jpg"), picture("gray-640x480.jpg"),
                           picture("truncated.jpg")}
            << "1000" << QStringList{"gray-640x480.jpg"} << QStringList{"not-a-picture.jpg", "truncated.jpg"};
        QTest::newRow("width not a whole number: pictures only")
            << QStringList{picture("portrait-600x900.jpg"), picture("cover.bmp")} << "1000.5"
            << QStringList{"cover.bmp"} << QStringList{"portrait-600x900.jpg"};
        QTest::newRow("file gone") << QStringList{missing, picture("cover.png")} << "1000"
                                   << QStringList{"cover.png"} << QStringList{"zendok-no-such-file.pdf"};
    }
    void failuresAreNamedAndTheOthersStored()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, width);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, failed);
        selectBook(0);
        bookPage(m)->pictureWidthEdit->setText(width);
        attach(files);

        QCOMPARE(names(storedRows()), stored);
        QCOMPARE(captions(attachmentStrip(m)->LabelM), stored);
        QCOMPARE(app->dialogs.count(QStringLiteral("附件已经添加！")), 0);
        QCOMPARE(app->dialogs.shown.size(), 2); // the file dialog and one message
        const Dialogs::Shown message = app->dialogs.shown.last();
        QCOMPARE(message.icon, Dialogs::Icon::Warning);
        for (const QString &name : failed)
            QVERIFY2(message.text.contains(name + QStringLiteral("：")), qPrintable(message.text));
        for (const QString &name : stored)
            QVERIFY2(!message.text.contains(name), qPrintable(message.text));
    }

    // Cancelling between files keeps what was stored and says so.
    void cancelKeepsTheFilesBefore()
    {
        selectBook(0);
        AttachmentStrip *strip = attachmentStrip(m);
        connect(
            strip, &AttachmentStrip::fileStarting, strip,
            [strip](int index) {
                if (index == 2)
                    strip->cancelJob();
            },
            Qt::DirectConnection);
        attach({picture("cover.png"), picture("exact-400x500.jpg"), picture("cover.bmp"),
                picture("gray-640x480.jpg")});
        QCOMPARE(names(storedRows()), (QStringList{"cover.png", "exact-400x500.jpg"}));
        QCOMPARE(attachmentStrip(m)->ImageM.size(), 2);
        QVERIFY(app->dialogs.lastText().contains(QStringLiteral("已取消")));
        QCOMPARE(app->dialogs.count(QStringLiteral("附件已经添加！")), 0);
    }

    // A file of many chunks goes in and comes out to the scratch folder byte for byte.
    void aFileOfManyChunksGoesInAndOutWhole()
    {
        BlobStream::setChunkBytes(64 * 1024);
        selectBook(0);
        QByteArray bytes(1'000'000, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7 + i / 65536) & 0xff);
        const QString path = writeFile(QStringLiteral("scan.pdf"), bytes);
        attach({path});
        QCOMPARE(app->dialogs.lastText(), QStringLiteral("附件已经添加！"));
        const QList<Row> rows = storedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).fujian, bytes);
        click(attachmentStrip(m)->ImageM[0]);
        QCOMPARE(app->shell.opened.size(), 1);
        QCOMPARE(readFile(app->shell.opened.at(0).toLocalFile()), bytes);
    }

    // The cancel button of the progress window, pressed while a file is half stored: nothing of that
    // file stays, the file before it does, and the window's event loop ran throughout.
    void cancelInTheMiddleOfAFileStoresNothingOfIt()
    {
        BlobStream::setChunkBytes(64 * 1024);
        selectBook(0);
        const QString big = writeFile(QStringLiteral("big.zip"), QByteArray(4'000'000, 'z'));
        AttachmentStrip *progress = attachmentStrip(m);
        QSemaphore held;
        QSemaphore resume;
        // The worker waits after its first chunk of the big file until the button has been pressed.
        connect(
            progress, &AttachmentStrip::chunkDone, progress,
            [&](qint64 done) {
                if (done == 64 * 1024) {
                    held.release();
                    resume.acquire();
                }
            },
            Qt::DirectConnection);
        // The window's timer goes on ticking while the worker is held in the middle of the file.
        int ticks = 0;
        int heldAt = -1;
        QString label;
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            ++ticks;
            auto *dialog = m->findChild<QProgressDialog *>(QStringLiteral("jobProgress"));
            if (heldAt < 0 && dialog && dialog->isVisible() && held.tryAcquire())
                heldAt = ticks;
            if (heldAt < 0 || ticks < heldAt + 5 || !label.isEmpty())
                return;
            label = dialog->labelText();
            QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
            resume.release();
        });
        user.start(20);
        attach({picture("cover.png"), big, picture("cover.bmp")});
        user.stop();
        QVERIFY2(label.contains(QStringLiteral("big.zip")) && label.contains(u'/'), qPrintable(label));
        QVERIFY(heldAt > 0);
        QCOMPARE(names(storedRows()), QStringList{"cover.png"});
        QCOMPARE(captions(attachmentStrip(m)->LabelM), QStringList{"cover.png"});
        QVERIFY(app->dialogs.lastText().contains(QStringLiteral("已取消")));
        QVERIFY(!programSession().connection().InTransaction());
    }

    // A file that grows while it is read is not stored, and the message says why.
    void aFileThatGrowsWhileReadIsNotStored()
    {
        BlobStream::setChunkBytes(64 * 1024);
        selectBook(0);
        const QString path = writeFile(QStringLiteral("growing.log"), QByteArray(1'000'000, 'g'));
        AttachmentStrip *progress = attachmentStrip(m);
        bool grown = false;
        connect(
            progress, &AttachmentStrip::chunkDone, progress,
            [&](qint64) {
                QFile file(path);
                if (!grown)
                    grown = file.open(QIODevice::Append) && file.write("more") == 4;
            },
            Qt::DirectConnection);
        attach({path});
        QVERIFY(grown);
        QVERIFY(storedRows().isEmpty());
        const Dialogs::Shown message = app->dialogs.shown.last();
        QCOMPARE(message.icon, Dialogs::Icon::Warning);
        QVERIFY2(message.text.contains(QStringLiteral("growing.log：文件在读取过程中被修改")),
                 qPrintable(message.text));
    }

    // The disk fills while an attachment is copied out: a clear message, no partial copy left.
    void aFullDiskWhileOpeningLeavesNoPartialCopy()
    {
        BlobStream::setChunkBytes(64 * 1024);
        selectBook(0);
        attach({writeFile(QStringLiteral("manual.pdf"), QByteArray(3'000'000, 'm'))});
        QCOMPARE(storedRows().size(), 1);
        app->dialogs.shown.clear();
        // The file is indexed in the background first: the limit below would also stop its writes.
        QTRY_VERIFY_WITH_TIMEOUT(!ebooks::FullTextIndexer::of(m, programSession().connection())->busy(),
                                 30'000);
        // Files of this process may not grow past 1 MB now: the copy fails halfway, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 1'000'000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        click(attachmentStrip(m)->ImageM[0]);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &before), 0);
        QVERIFY(app->shell.opened.isEmpty());
        QVERIFY2(app->dialogs.lastText().contains(QStringLiteral("manual.pdf")) &&
                     app->dialogs.lastText().contains(QStringLiteral("磁盘可能已满")),
                 qPrintable(app->dialogs.lastText()));
        QVERIFY(!QFile::exists(app->folder.file(QStringLiteral("tmp/manual.pdf"))));
    }

    void cancelledDialogStoresNothing()
    {
        selectBook(0);
        attach({});
        QVERIFY(storedRows().isEmpty());
        QCOMPARE(app->dialogs.shown.size(), 1); // the file dialog only
    }

    // "仅图片" chooses the dialog only: a PNG from the picture dialog is still stored whole.
    void picturesOnlyChoosesTheDialog()
    {
        selectBook(0);
        bookPage(m)->picturesOnlyBox->setChecked(true);
        attach({picture("cover.png")});
        const QString filter = app->dialogs.shown.first().text;
        for (const char *pattern : {"*.jpg", "*.JPG", "*.png", "*.bmp"})
            QVERIFY2(filter.contains(QLatin1String(pattern)), qPrintable(filter));
        const QList<Row> rows = storedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).fujian, readFile(picture("cover.png")));
        QCOMPARE(QImage::fromData(rows.at(0).pic, "ICO").size(), QSize(32, 32));
        QCOMPARE(app->dialogs.lastText(), QStringLiteral("附件已经添加！"));
    }

    // The strip follows the window's width: 16 entries fit a wide window; the 17th starts at 965,
    // and in a narrower window the entries past its width are reached by scrolling sideways.
    void manyEntriesScroll()
    {
        m->resize(1600, m->height());
        selectBook(0);
        QStringList files;
        for (int i = 0; i < 16; ++i)
            files.append(picture(i % 2 ? "cover.bmp" : "cover.png"));
        attach(files);
        QCOMPARE(attachmentStrip(m)->ImageM.size(), 16);
        QTRY_COMPARE(attachmentStrip(m)->horizontalScrollBar()->maximum(), 0);
        attach({picture("exact-400x500.jpg")});
        QCOMPARE(attachmentStrip(m)->ImageM.size(), 17);
        QCOMPARE(attachmentStrip(m)->ImageM[16]->x(), 965);
        QCOMPARE(caption(attachmentStrip(m)->LabelM[16]), QStringLiteral("exact-400x500.jpg"));
        m->resize(1000, m->height());
        QTRY_VERIFY(attachmentStrip(m)->viewport()->width() < 965);
        QTRY_VERIFY(attachmentStrip(m)->horizontalScrollBar()->maximum() > 0);
        QVERIFY(attachmentStrip(m)->LabelM[16]->geometry().bottom() <
                attachmentStrip(m)->viewport()->height());
        screenshot(named<QWidget>(m, QStringLiteral("Panel3")), QStringLiteral("strip-17.png"));
    }

    // A picture opens in the viewer at its stored size, from its picture or its caption.
    void pictureOpensInTheViewer()
    {
        selectBook(0);
        bookPage(m)->pictureWidthEdit->setText(QStringLiteral("400"));
        bookPage(m)->pictureHeightEdit->setText(QStringLiteral("500"));
        attach({picture("exact-400x500.jpg")});
        bookPage(m)->pictureWidthEdit->setText(QStringLiteral("1000"));
        bookPage(m)->pictureHeightEdit->setText(QStringLiteral("800"));
        attach({picture("large-3000x2000.jpg")});
        QCOMPARE(attachmentStrip(m)->ImageM[0]->pixmap().size(), QSize(40, 50)); // fills its control exactly

        Tfujian *viewer = pictureViewer();
        QVERIFY(!viewer->isVisible());
        click(attachmentStrip(m)->ImageM[0]);
        QVERIFY(viewer->isVisible());
        QVERIFY(
            viewer->screen()->availableGeometry().contains(viewer->frameGeometry())); // a small screen too
        QVERIFY(!viewer->isModal());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("附件管理"));
        QCOMPARE(viewer->Image1->pixmap().size(), QSize(400, 500));
        const Result<QImage> stored = AttachmentStore::pictureImage(storedRows().at(0).fujian);
        QVERIFY2(stored.ok(), qPrintable(stored.error()));
        QCOMPARE(viewer->Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                 stored->convertToFormat(QImage::Format_RGB32));
        QCOMPARE(viewer->findChild<QLabel *>(QStringLiteral("RzStatusPane4"))->text(),
                 QStringLiteral("版本：V1.01"));

        click(attachmentStrip(m)->LabelM[1]); // the caption opens it too; the viewer's picture is replaced
        QCOMPARE(QApplication::topLevelWidgets().count(viewer), 1);
        QCOMPARE(viewer->Image1->pixmap().size(), QSize(1000, 667)); // 3000 x 2000 in its proportions
        QCOMPARE(viewer->Image1->pos(), QPoint(0, 0));
        QVERIFY(app->shell.opened.isEmpty());
        QVERIFY(m->isVisible());
        screenshot(viewer, QStringLiteral("viewer.png"));

        // Esc closes it, as a viewer closes.
        viewer->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(viewer));
        QTest::keyClick(viewer->windowHandle(), Qt::Key_Escape);
        QVERIFY(!viewer->isVisible());
        QVERIFY(m->isVisible());
    }

    // Other files are written into "tmp" under a plain file name and handed to the desktop.
    void otherFilesOpenFromTheScratchFolder_data()
    {
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("scratchName");
        QTest::newRow("plain") << "cover.png"
                               << "cover.png";
        QTest::newRow("parent folders") << "../../escape.txt"
                                        << "escape.txt";
        QTest::newRow("windows folder part") << "C:\\Books\\..\\notes.pdf"
                                             << "notes.pdf";
        QTest::newRow("only dots") << ".."
                                   << "附件";
    }
    void otherFilesOpenFromTheScratchFolder()
    {
        QFETCH(QString, storedName);
        QFETCH(QString, scratchName);
        selectBook(0);
        const QByteArray content = readFile(picture("cover.png"));
        programSession().connection().ExecSQL(
            QStringLiteral(
                "insert into htfujian(htxxID, filename, leixing, pic, fujian) values(?, ?, ?, ?, ?)"),
            {books.at(0), storedName, storedName.right(3), AttachmentStore::iconPreview(QImage()), content});
        selectBook(0);
        QCOMPARE(attachmentStrip(m)->LabelM.size(), 1);
        QCOMPARE(caption(attachmentStrip(m)->LabelM[0]), storedName);

        QVERIFY(QDir(app->folder.file(QStringLiteral("tmp"))).removeRecursively()); // made again when missing
        click(attachmentStrip(m)->LabelM[0]);
        const QString expected = QDir(app->folder.file(QStringLiteral("tmp"))).filePath(scratchName);
        QCOMPARE(app->shell.opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
        QCOMPARE(readFile(expected), content);
        QCOMPARE(QDir(app->folder.file(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{scratchName});
        QVERIFY(!QFile::exists(app->folder.file(QStringLiteral("escape.txt"))));
        QVERIFY(!QFile::exists(app->folder.file(QStringLiteral("../escape.txt"))));
        QVERIFY(!pictureViewer()->isVisible());
    }

    // A copy handed to a program is never deleted or rewritten while the program may read it: two
    // attachments of one name get a copy each; opening one again hands out its copy again while
    // unchanged, and writes a new one beside it once its program has changed it.
    void copiesHandedOutAreNeverRewritten()
    {
        selectBook(0);
        const QString first = app->folder.file(QStringLiteral("a/notes.txt"));
        const QString second = app->folder.file(QStringLiteral("b/notes.txt"));
        for (const QString &path : {first, second}) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(path.toUtf8());
        }
        attach({first, second});
        click(attachmentStrip(m)->ImageM[0]);
        click(attachmentStrip(m)->ImageM[1]);
        const QString copy = app->folder.file(QStringLiteral("tmp/notes.txt"));
        const QString secondCopy = app->folder.file(QStringLiteral("tmp/notes (2).txt"));
        QCOMPARE(app->shell.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(copy), QUrl::fromLocalFile(secondCopy)}));
        QCOMPARE(readFile(copy), first.toUtf8());
        QCOMPARE(readFile(secondCopy), second.toUtf8());

        // Opened again, also after the strip was rebuilt: the same copy, not written again.
        const QDateTime written = QFileInfo(copy).lastModified();
        attachmentStrip(m)->xianshi();
        app->shell.opened.clear();
        click(attachmentStrip(m)->LabelM[0]);
        QCOMPARE(app->shell.opened, QList<QUrl>{QUrl::fromLocalFile(copy)});
        QCOMPARE(readFile(copy), first.toUtf8());
        QCOMPARE(QFileInfo(copy).lastModified(), written);
        QCOMPARE(QDir(app->folder.file(QStringLiteral("tmp"))).entryList(QDir::Files),
                 (QStringList{"notes (2).txt", "notes.txt"}));

        // Its program saved a change into it: the change stays, a fresh copy is written beside it.
        {
            QFile edited(copy);
            QVERIFY(edited.open(QIODevice::Append));
            edited.write("\nchanged by its program");
        }
        app->shell.opened.clear();
        click(attachmentStrip(m)->ImageM[0]);
        const QString thirdCopy = app->folder.file(QStringLiteral("tmp/notes (3).txt"));
        QCOMPARE(app->shell.opened, QList<QUrl>{QUrl::fromLocalFile(thirdCopy)});
        QCOMPARE(readFile(thirdCopy), first.toUtf8());
        QCOMPARE(readFile(copy), first.toUtf8() + "\nchanged by its program");
    }

    // A double-click opens the attachment once, through the window as the desktop delivers it.
    void doubleClickOpensOnce_data()
    {
        QTest::addColumn<bool>("onCaption");
        QTest::newRow("picture") << false;
        QTest::newRow("caption") << true;
    }
    void doubleClickOpensOnce()
    {
        QFETCH(bool, onCaption);
        selectBook(0);
        attach({writeFile(QStringLiteral("once.txt"), "opened once")});
        QLabel *entry = onCaption ? attachmentStrip(m)->LabelM[0] : attachmentStrip(m)->ImageM[0];
        if (auto *scroller = m->findChild<QScrollArea *>(QStringLiteral("mainScroller")))
            scroller->ensureWidgetVisible(entry); // on a small screen the window's content scrolls
        QVERIFY(m->childAt(entry->mapTo(m, QPoint(3, 3))) == entry);
        QTest::mouseDClick(m->windowHandle(), Qt::LeftButton, {}, entry->mapTo(m, QPoint(3, 3)));
        QCOMPARE(app->shell.opened,
                 QList<QUrl>{QUrl::fromLocalFile(app->folder.file(QStringLiteral("tmp/once.txt")))});
        QCOMPARE(QDir(app->folder.file(QStringLiteral("tmp"))).entryList(QDir::Files),
                 QStringList{"once.txt"});
    }

    // With no program for the file's type the user is told so, and where the copy is.
    void noProgramForTheTypeIsSaid()
    {
        selectBook(0);
        app->shell.noProgramFor = QStringList{QStringLiteral(".xyz")};
        attach({writeFile(QStringLiteral("数据.xyz"), "no program")});
        app->dialogs.shown.clear();
        click(attachmentStrip(m)->ImageM[0]);
        QCOMPARE(app->shell.opened.size(), 1);
        QCOMPARE(app->dialogs.shown.size(), 1);
        QCOMPARE(app->dialogs.shown.first().kind, QStringLiteral("box")); // a plain message, no error
        QVERIFY2(
            app->dialogs.lastText().startsWith(QStringLiteral("系统中没有可以打开“数据.xyz”这类文件的程序")),
            qPrintable(app->dialogs.lastText()));
        QVERIFY(app->dialogs.lastText().contains(app->shell.opened.first().toLocalFile()));
    }

    // The strip's menu deletes the pressed entry, or replaces it; the strip is rebuilt each time.
    void deleteAndReplaceFromTheStrip()
    {
        selectBook(0);
        attach({picture("cover.png"), picture("cover.bmp"), picture("exact-400x500.jpg")});
        const QList<Row> before = storedRows();

        // A right click presses the entry and opens its menu.
        QTest::mousePress(attachmentStrip(m)->ImageM[1], Qt::RightButton, {}, QPoint(3, 3));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(3, 3),
                                    attachmentStrip(m)->ImageM[1]->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(attachmentStrip(m)->ImageM[1], &menuEvent);
        QVERIFY(menu(m, "PopupMenu6")->isVisible());
        menu(m, "PopupMenu6")->hide();
        QCOMPARE(attachmentStrip(m)->ddd, QString::number(before.at(1).id));
        m->findChild<QAction *>(QStringLiteral("MenuItem9"))->trigger(); // 附件删除

        QList<Row> after = storedRows();
        QCOMPARE(names(after), (QStringList{"cover.png", "exact-400x500.jpg"}));
        QCOMPARE(after.at(1).id, before.at(2).id);
        QCOMPARE(captions(attachmentStrip(m)->LabelM), names(after));
        QCOMPARE(attachmentStrip(m)->ImageM[1]->x(), 65);

        // The caption presses on release; replacing deletes it and asks for the new file.
        QTest::mouseClick(attachmentStrip(m)->LabelM[0], Qt::RightButton, {}, QPoint(3, 3));
        menu(m, "PopupMenu6")->hide();
        QCOMPARE(attachmentStrip(m)->ddd, QString::number(before.at(0).id));
        app->dialogs.answers.append(QStringList{picture("gray-640x480.jpg")});
        action(m, "fuedit")->trigger();
        after = storedRows();
        QCOMPARE(names(after), (QStringList{"exact-400x500.jpg", "gray-640x480.jpg"}));
        QCOMPARE(captions(attachmentStrip(m)->LabelM), names(after));
        QCOMPARE(app->dialogs.lastText(), QStringLiteral("附件已经添加！"));

        // "附件新增" from the menu adds to the same book.
        app->dialogs.answers.append(QStringList{picture("cover.png")});
        m->findChild<QAction *>(QStringLiteral("N12"))->trigger();
        QCOMPARE(names(storedRows()).last(), QStringLiteral("cover.png"));
        QCOMPARE(attachmentStrip(m)->LabelM.size(), 3);
    }

    // Files dragged onto the book page or onto the strip are attached as 添加附件 attaches them:
    // in their order, to the current book, pictures at the page's size, with its message.
    void droppedFilesAreAttached_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("book page") << "TabSheet4";
        QTest::newRow("strip") << "ScrollBox1";
    }
    void droppedFilesAreAttached()
    {
        QFETCH(QString, target);
        selectBook(1);
        auto *widget = m->findChild<QWidget *>(target);
        QVERIFY(widget);
        QVERIFY(dropFiles(widget, fileUrls({picture("cover.png"), picture("exact-400x500.jpg")})));
        QTRY_COMPARE(names(storedRows()), (QStringList{"cover.png", "exact-400x500.jpg"}));
        const QList<Row> rows = storedRows();
        for (const Row &row : rows)
            QCOMPARE(row.book, books.at(1));
        QCOMPARE(rows.at(0).fujian, readFile(picture("cover.png")));
        QCOMPARE(QImage::fromData(rows.at(1).fujian).size(), QSize(400, 500));         // the picture path
        QCOMPARE(app->dialogs.texts(), QStringList{QStringLiteral("附件已经添加！")}); // and no file dialog
        QCOMPARE(captions(attachmentStrip(m)->LabelM), names(rows));
    }

    // What a drop is refused for, or what it says, as 添加附件 would.
    void dropsThatAttachNothing_data()
    {
        QTest::addColumn<bool>("book");     // a book is current
        QTest::addColumn<bool>("pictures"); // "仅图片" ticked
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("taken");           // the drag is taken
        QTest::addColumn<QStringList>("messages"); // how the messages shown begin
        QTest::newRow("no book") << false << false << fileUrls({picture("cover.png")}) << true
                                 << QStringList{QStringLiteral("还没有选择图书")};
        QTest::newRow("仅图片 and a text file")
            << true << true << fileUrls({picture("cover.png"), testData("text/authors-utf8.csv")}) << false
            << QStringList{};
        QTest::newRow("not a file of this computer")
            << true << false << QList<QUrl>{QUrl(QStringLiteral("https://zendok.example/a.pdf"))} << false
            << QStringList{};
        QTest::newRow("a folder")
            << true << false << fileUrls({testData("pictures")}) << true
            << QStringList{
                   QStringLiteral("已添加 0 个附件，共选择 1 个文件。\n以下文件没有添加：\npictures：")};
    }
    void dropsThatAttachNothing()
    {
        QFETCH(bool, book);
        QFETCH(bool, pictures);
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, taken);
        QFETCH(QStringList, messages);
        if (book)
            selectBook(0);
        bookPage(m)->picturesOnlyBox->setChecked(pictures);
        QCOMPARE(dropFiles(tabSheet(m, 4), urls), taken);
        QTRY_COMPARE(app->dialogs.shown.size(), messages.size());
        QTest::qWait(0);
        for (int i = 0; i < messages.size(); ++i)
            QVERIFY2(app->dialogs.shown.at(i).text.startsWith(messages.at(i)),
                     qPrintable(app->dialogs.shown.at(i).text));
        QCOMPARE(app->dialogs.shown.size(), messages.size());
        QVERIFY(storedRows().isEmpty());
    }

    // An account that may not add attachments cannot drop them either.
    void dropNeedsTheRightToAttach()
    {
        FDConnection &db = programSession().connection();
        db.ExecSQL(QStringLiteral("insert into user(yonghu, zhiwei, passw) values('Lin', '', ?)"),
                   {PasswordHash::hash(QStringLiteral("lin"))});
        Rights::AccountRights rights = Rights::AccountRights::all();
        rights.set(Rights::Area::NewBooks, Rights::Right::Add, false);
        QCOMPARE(Rights::save(db, int(db.lastInsertRowId()), rights), Rights::SaveResult::Saved);
        endProgram();
        beginProgram();
        app->start();
        QVERIFY(app->login(QStringLiteral("Lin"), QStringLiteral("lin")));
        m = mainWindow();
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        selectBook(0);
        QVERIFY(!dropFiles(tabSheet(m, 4), fileUrls({picture("cover.png")})));
        QVERIFY(!dropFiles(attachmentStrip(m), fileUrls({picture("cover.png")})));
        QTest::qWait(0);
        QVERIFY(storedRows().isEmpty());
        QVERIFY(app->dialogs.shown.isEmpty());
    }

    // A name too long for its caption is shortened in the middle, so its start and its type show;
    // the tooltip of the picture and of the caption gives the whole name, the type and the size.
    void longNamesAreShortenedInTheMiddle()
    {
        selectBook(0);
        const QString name = QStringLiteral("很长的书名很长的书名很长的书名.pdf");
        QFile file(app->folder.file(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1536, 'x'));
        file.close();
        attach({file.fileName()});
        QCOMPARE(attachmentStrip(m)->LabelM.size(), 1);
        const QLabel *caption = attachmentStrip(m)->LabelM[0];
        QVERIFY2(caption->text().startsWith(QStringLiteral("很")) && caption->text().contains(u'…') &&
                     caption->text().endsWith(u'f'),
                 qPrintable(caption->text()));
        QVERIFY(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->width());
        const QString tip = name + QStringLiteral("\n类型：pdf\n大小：1.5 kB");
        QCOMPARE(caption->toolTip(), tip);
        QCOMPARE(attachmentStrip(m)->ImageM[0]->toolTip(), tip);
    }

    // An entry whose row went away (its book was deleted) says so instead of writing anything.
    void openingAVanishedAttachment()
    {
        selectBook(0);
        attach({picture("cover.png")});
        programSession().connection().ExecSQL(QStringLiteral("delete from htfujian"));
        app->dialogs.shown.clear();
        click(attachmentStrip(m)->ImageM[0]);
        QCOMPARE(app->dialogs.shown.size(), 1);
        QVERIFY(app->shell.opened.isEmpty());
        QVERIFY(attachmentStrip(m)->ImageM.isEmpty());
    }
};

int main(int argc, char **argv)
{
    QApplication a(argc, argv);
    setupApplication();
    TestAttachmentWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_attachmentgui.moc"
