// The reader as the user meets it: 阅读 on an attachment strip entry's menu or Enter on the entry,
// then the reader's own keys and controls. Books are stored in the real encrypted catalogue and
// read from it in place.
#include "EbookSamples.h"
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStore.h"
#include "attachments/AttachmentStrip.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "ebooks/EbookInspect.h"
#include "ebooks/FullTextIndex.h"
#include "exchange/TextDecoder.h"
#include "platform/DBGridEh.h"
#include "platform/FileContent.h"
#include "reader/ReaderWindow.h"
#include "security/PasswordHash.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

namespace {

FDConnection &db() { return programSession().connection(); }

// Chinese characters as an input method commits them.
void type(QLineEdit *edit, const QString &text)
{
    for (const QChar c : text) {
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(edit, &commit);
    }
}

// A word that stands nowhere but in the books, to look for on the disk afterwards.
const QString secret = QStringLiteral("隐秘书页ZQXJ");

QByteArray pdfBook()
{
    return samples::pdf({QStringLiteral("第一页 开头 %1").arg(secret), QStringLiteral("第二页 中间"),
                         QStringLiteral("第三页 结尾 灯塔")});
}

// A PDF of three pages, each with a picture of noise in its middle (so that each page's bytes are
// far from the others' and read only when the page is shown) and a line of text.
QByteArray pictureBook()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        QRandomGenerator noise(30);
        for (int page = 0; page < 3; ++page) {
            if (page > 0)
                writer.newPage();
            QImage picture(700, 700, QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    picture.setPixel(x, y, noise.generate() | 0xff000000);
            const QRect page_(0, 0, writer.width(), writer.height());
            painter.drawImage(
                QRect(page_.width() / 4, page_.height() / 4, page_.width() / 2, page_.height() / 2), picture);
            painter.drawText(QRect(0, 0, page_.width(), page_.height() / 8),
                             QStringLiteral("第%1页 灯塔").arg(page + 1));
        }
    }
    return buffer.data();
}

// Whether the picture of pictureBook's page shows in the middle of the page painted.
bool pictured(const QImage &page)
{
    if (page.isNull())
        return false;
    QSet<QRgb> colours;
    for (int i = -5; i <= 5; ++i)
        colours.insert(page.pixel(page.width() / 2 + i * page.width() / 50, page.height() / 2));
    return colours.size() > 3;
}

QByteArray navDocument(const QStringList &chapters, const QStringList &titles)
{
    QString items;
    for (int i = 0; i < chapters.size(); ++i)
        items += QStringLiteral("<li><a href=\"%1\">%2</a></li>").arg(chapters.at(i), titles.at(i));
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
               "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav epub:type=\"toc\"><ol>%1</ol>"
               "</nav></body></html>")
        .arg(items)
        .toUtf8();
}

QByteArray epubBook()
{
    const QString manifest = QStringLiteral(
        "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
        "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c3\" href=\"c3.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"p\" href=\"p.png\" media-type=\"image/png\"/>");
    QByteArray withPicture = samples::xhtml(QStringLiteral("第二章 有图"));
    withPicture.replace("</body>", "<p><img src=\"p.png\" alt=\"\"/></p></body>");
    return samples::epub(
        {{QStringLiteral("OEBPS/content.opf"),
          samples::opf(QStringLiteral("<dc:title>书</dc:title>"), manifest,
                       {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")})},
         {QStringLiteral("OEBPS/nav.xhtml"),
          navDocument({"c1.xhtml", "c2.xhtml", "c3.xhtml"}, {"开篇", "有图", "收尾"})},
         {QStringLiteral("OEBPS/c1.xhtml"), samples::xhtml(QStringLiteral("第一章 开头 ") + secret)},
         {QStringLiteral("OEBPS/c2.xhtml"), withPicture},
         {QStringLiteral("OEBPS/c3.xhtml"), samples::xhtml(QStringLiteral("第三章 结尾 灯塔"))},
         {QStringLiteral("OEBPS/p.png"), samples::png(Qt::blue)}});
}

// One of whose chapters points out of the archive: the others are still read.
QByteArray escapingEpub()
{
    const QString manifest = QStringLiteral(
        "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"out\" href=\"../../../etc/passwd\" media-type=\"application/xhtml+xml\"/>");
    return samples::epub(
        {{QStringLiteral("OEBPS/content.opf"),
          samples::opf(QStringLiteral("<dc:title>书</dc:title>"), manifest,
                       {QStringLiteral("out"), QStringLiteral("c1")})},
         {QStringLiteral("OEBPS/c1.xhtml"), samples::xhtml(QStringLiteral("留在书里的一章"))}});
}

// A web novel in GB18030: three chapters, each several pages long.
QString novelText()
{
    QString text;
    const QStringList headings{QStringLiteral("第一章 开头"), QStringLiteral("第二回 中间"),
                               QStringLiteral("Chapter 3 结尾")};
    for (int c = 0; c < headings.size(); ++c) {
        text += headings.at(c) + u'\n';
        for (int line = 0; line < 120; ++line)
            text +=
                QStringLiteral("　　江南小镇的故事慢慢展开，这是第%1节第%2行。\n").arg(c + 1).arg(line + 1);
        if (c == 0)
            text += secret + u'\n';
        if (c == 2)
            text += QStringLiteral("灯塔\n");
    }
    return text;
}
QByteArray txtBook() { return exchange::encodeGb18030(novelText()); }
// The same novel as a FictionBook, a paragraph a line: read as text through the index's child.
QByteArray fb2Book()
{
    QString paragraphs = novelText().trimmed();
    paragraphs.replace(u'\n', QStringLiteral("</p><p>"));
    return samples::fb2(QStringLiteral("作者"), QStringLiteral("出版社"), QStringLiteral("简介"), paragraphs);
}

} // namespace

class TestReader : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    Tmain *m = nullptr;
    int book = 0;

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = app->folder.file(name);
        if (!samples::write(path, bytes))
            qFatal("cannot write a sample file");
        return path;
    }
    // Stores the files as attachments of the book and shows them on the strip.
    void store(const QList<QPair<QString, QByteArray>> &files)
    {
        for (const auto &[name, bytes] : files) {
            const QString path = file(name, bytes);
            QVERIFY(AttachmentStore::LoadFileToDB(db(), path, QStringLiteral("400"), QStringLiteral("500"),
                                                  book));
            QFile::remove(path); // only the catalogue holds the book now
        }
        attachmentStrip(m)->xianshi();
        QCOMPARE(attachmentStrip(m)->ImageM.size(), files.size());
    }
    ReaderWindow *reader() const { return m->findChild<ReaderWindow *>(); }
    // A right click on strip entry `entry`, then 阅读 in its menu.
    ReaderWindow *readFromMenu(int entry)
    {
        QLabel *picture = attachmentStrip(m)->ImageM.at(entry);
        QTest::mousePress(picture, Qt::RightButton, {}, QPoint(3, 3));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(3, 3),
                                    picture->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(picture, &menuEvent);
        if (!menu(m, "PopupMenu6")->isVisible())
            return nullptr;
        auto *item = menu(m, "PopupMenu6")->findChild<QAction *>(QStringLiteral("N28"));
        menu(m, "PopupMenu6")->hide();
        if (!item)
            return nullptr;
        item->trigger();
        return reader();
    }
    // The entry pressed (right button, menu dismissed), then Enter on the strip.
    ReaderWindow *readWithEnter(int entry)
    {
        QTest::mouseClick(attachmentStrip(m)->LabelM.at(entry), Qt::RightButton, {}, QPoint(3, 3));
        menu(m, "PopupMenu6")->hide();
        QTest::keyClick(attachmentStrip(m), Qt::Key_Return);
        return reader();
    }
    // The reader is up, its first page painted, and it is the active window (as after a click).
    static bool shown(ReaderWindow *r)
    {
        const bool painted = QTest::qWaitFor([r] {
            return r->isReady() && (r->kind() == ReaderWindow::Kind::Pdf ? !r->shownPage().isNull()
                                                                         : !r->shownText().isEmpty());
        });
        r->activateWindow();
        return painted && QTest::qWaitForWindowActive(r);
    }
    // A key as the keyboard sends it to the page view.
    static void key(ReaderWindow *r, int k, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *view = r->kind() == ReaderWindow::Kind::Pdf
                            ? r->findChild<QWidget *>(QStringLiteral("yemian"))
                            : r->findChild<QWidget *>(QStringLiteral("zhengwen"));
        QTest::keyClick(view, Qt::Key(k), modifiers);
    }
    // The side panel's tab of bookmarks, clicked.
    static void showBookmarks(ReaderWindow *r)
    {
        auto *side = r->findChild<QTabWidget *>(QStringLiteral("cebian"));
        QVERIFY(side);
        QTest::mouseClick(side->tabBar(), Qt::LeftButton, {}, side->tabBar()->tabRect(1).center());
        QCOMPARE(side->currentIndex(), 1);
    }
    bool closed()
    {
        return QTest::qWaitFor([this] { return reader() == nullptr; });
    }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        QVERIFY(app->login());
        m = mainWindow();
        QVERIFY(waitForTree());
        db().ExecSQL(
            QStringLiteral("insert into htxx(FID, hetongID, biaoti, qddate, jsdate, date, userid, jine) "
                           "values(1, 'B-1', '读书', '2015/3/3', '2015/3/3', '2015/3/3', 1, 10)"));
        book = int(db().lastInsertRowId());
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        DBGridEh *grid = bookPage(m)->bookGrid;
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(0, 3)).center());
        QCOMPARE(programSession().currentBook, book);
        app->dialogs.shown.clear();
    }
    void cleanup()
    {
        if (ReaderWindow *r = reader())
            r->close();
        QVERIFY(closed());
        app.reset();
        m = nullptr;
    }

    // Each kind opens at its first page; two turns on, closed and opened again, it is where it was.
    void opensAtTheStartThenWhereTheReaderStopped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("firstText"); // on the first page of the text kinds
        QTest::newRow("pdf") << "书.pdf" << pdfBook() << QString();
        QTest::newRow("epub") << "书.epub" << epubBook() << QStringLiteral("第一章 开头");
        QTest::newRow("txt") << "书.txt" << txtBook() << QStringLiteral("第一章 开头");
        QTest::newRow("fb2") << "书.fb2" << fb2Book() << QStringLiteral("第一章 开头");
        QTest::newRow("fb2 under another name") << "书.dat" << fb2Book() << QStringLiteral("第一章 开头");
    }
    void opensAtTheStartThenWhereTheReaderStopped()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, firstText);
        store({{name, bytes}});
        ReaderWindow *r = readFromMenu(0);
        QVERIFY(r);
        QCOMPARE(r->objectName(), QStringLiteral("yueduqi"));
        QVERIFY(shown(r));
        const qint64 first = r->place();
        QCOMPARE(first, 0);
        if (!firstText.isEmpty())
            QVERIFY(r->shownText().contains(firstText));
        const QImage firstPage = r->shownPage();

        key(r, Qt::Key_Right);
        QVERIFY(QTest::qWaitFor([&] { return r->place() != first; }));
        const qint64 second = r->place();
        key(r, Qt::Key_PageDown);
        if (r->kind() != ReaderWindow::Kind::Pdf) // a text page scrolls before it turns
            for (int i = 0; i < 40 && r->place() == second; ++i)
                key(r, Qt::Key_PageDown), QTest::qWait(5);
        QVERIFY(QTest::qWaitFor([&] { return r->place() != second; }));
        const qint64 left = r->place();
        QVERIFY(left > second);
        QTest::qWait(50); // the page painted
        const QString leftText = r->shownText();
        if (r->kind() == ReaderWindow::Kind::Pdf) {
            QCOMPARE(left, 2);
            QVERIFY(QTest::qWaitFor([&] { return !r->shownPage().isNull() && r->shownPage() != firstPage; }));
        }
        if (r->kind() == ReaderWindow::Kind::Epub)
            QVERIFY(leftText.contains(QStringLiteral("第三章 结尾")));
        key(r, Qt::Key_Escape);
        QVERIFY(closed());
        QVERIFY2(app->dialogs.shown.isEmpty(), qPrintable(app->dialogs.texts().join(u'\n')));

        // Stored in the catalogue for this account, and found there by Enter on the entry.
        auto second_ = openSecondConnection();
        QCOMPARE(
            scalar(*second_, QStringLiteral("select weizhi from yuedujindu where userid = 1")).toLongLong(),
            left);
        r = readWithEnter(0);
        QVERIFY(r);
        QVERIFY(shown(r));
        QVERIFY(QTest::qWaitFor([&] { return r->place() == left; }));
        if (r->kind() != ReaderWindow::Kind::Pdf)
            QTRY_COMPARE(r->shownText(), leftText);
        key(r, Qt::Key_Home);
        QVERIFY(QTest::qWaitFor([&] { return r->place() == first; }));
    }

    // Bookmarks, with their notes, and the place read are each account's own.
    void bookmarksAreEachAccountsOwn()
    {
        store({{QStringLiteral("小说.txt"), txtBook()}});
        ReaderWindow *r = readFromMenu(0);
        QVERIFY(r && shown(r));
        auto *toc = r->findChild<QTreeWidget *>(QStringLiteral("mulu"));
        QVERIFY(toc);
        QTRY_COMPARE(toc->topLevelItemCount(), 3);
        QCOMPARE(toc->topLevelItem(1)->text(0), QStringLiteral("第二回 中间"));
        QCOMPARE(toc->topLevelItem(2)->text(0), QStringLiteral("Chapter 3 结尾"));
        QTest::mouseClick(toc->viewport(), Qt::LeftButton, {},
                          toc->visualItemRect(toc->topLevelItem(1)).center());
        QVERIFY(QTest::qWaitFor([&] { return r->shownText().startsWith(QStringLiteral("第二回 中间")); }));
        const qint64 chapterTwo = r->place();

        showBookmarks(r);
        auto *note = r->findChild<QLineEdit *>(QStringLiteral("shuqianbeizhu"));
        auto *add = r->findChild<QPushButton *>(QStringLiteral("jiashuqian"));
        auto *marks = r->findChild<QListWidget *>(QStringLiteral("shuqian"));
        QVERIFY(note && add && marks);
        type(note, QStringLiteral("重读这里"));
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(marks->count(), 1);
        QVERIFY(marks->item(0)->text().contains(QStringLiteral("重读这里")));
        r->close();
        QVERIFY(closed());

        // Another account sees none of it and starts at the beginning.
        db().ExecSQL(QStringLiteral("insert into user(yonghu, zhiwei, passw) values('Lin', '', ?)"),
                     {PasswordHash::hash(QStringLiteral("lin"))});
        const int lin = int(db().lastInsertRowId());
        endProgram();
        beginProgram();
        app->start();
        QVERIFY(app->login(QStringLiteral("Lin"), QStringLiteral("lin")));
        QVERIFY(waitForTree());
        m = mainWindow();
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        DBGridEh *grid = bookPage(m)->bookGrid;
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(0, 3)).center());
        r = readFromMenu(0);
        QVERIFY(r && shown(r));
        QCOMPARE(r->place(), 0);
        showBookmarks(r);
        marks = r->findChild<QListWidget *>(QStringLiteral("shuqian"));
        QCOMPARE(marks->count(), 0);
        QTest::mouseClick(r->findChild<QPushButton *>(QStringLiteral("jiashuqian")), Qt::LeftButton);
        QCOMPARE(marks->count(), 1);
        r->close();
        QVERIFY(closed());
        auto second = openSecondConnection();
        QCOMPARE(scalar(*second, QStringLiteral("select count(*) from shuqian where userid = %1").arg(lin))
                     .toInt(),
                 1);
        QCOMPARE(scalar(*second, QStringLiteral("select beizhu from shuqian where userid = 1")).toString(),
                 QStringLiteral("重读这里"));

        // The owner's bookmark leads back to the second chapter.
        endProgram();
        beginProgram();
        app->start();
        QVERIFY(app->login());
        QVERIFY(waitForTree());
        m = mainWindow();
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        grid = bookPage(m)->bookGrid;
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(0, 3)).center());
        r = readFromMenu(0);
        QVERIFY(r && shown(r));
        key(r, Qt::Key_Home);
        QVERIFY(QTest::qWaitFor([&] { return r->place() == 0; }));
        showBookmarks(r);
        marks = r->findChild<QListWidget *>(QStringLiteral("shuqian"));
        QCOMPARE(marks->count(), 1);
        QTest::mouseClick(marks->viewport(), Qt::LeftButton, {},
                          marks->visualItemRect(marks->item(0)).center());
        QVERIFY(QTest::qWaitFor([&] { return r->place() == chapterTwo; }));
    }

    // A file deleted from the strip takes its places and bookmarks with it; rows an older catalogue
    // kept of files deleted before are dropped when a book is next read.
    void deletedFileTakesItsPlacesAndBookmarks()
    {
        store({{QStringLiteral("甲.txt"), txtBook()}, {QStringLiteral("乙.txt"), txtBook()}});
        ReaderWindow *r = readFromMenu(0);
        QVERIFY(r && shown(r));
        key(r, Qt::Key_Right);
        QVERIFY(QTest::qWaitFor([&] { return r->place() != 0; }));
        showBookmarks(r);
        QTest::mouseClick(r->findChild<QPushButton *>(QStringLiteral("jiashuqian")), Qt::LeftButton);
        key(r, Qt::Key_Escape);
        QVERIFY(closed());
        const qint64 read = scalar(db(), QStringLiteral("select fujianid from yuedujindu")).toLongLong();
        QCOMPARE(scalar(db(), QStringLiteral("select fujianid from shuqian")).toLongLong(), read);

        // 删除 on the entry read.
        QTest::mouseClick(attachmentStrip(m)->LabelM.at(0), Qt::RightButton, {}, QPoint(3, 3));
        menu(m, "PopupMenu6")->hide();
        QCOMPARE(attachmentStrip(m)->ddd, QString::number(read));
        m->findChild<QAction *>(QStringLiteral("MenuItem9"))->trigger();
        QCOMPARE(attachmentStrip(m)->ImageM.size(), 1);
        auto second = openSecondConnection();
        for (const char *table : {"yuedujindu", "shuqian"})
            QCOMPARE(
                scalar(*second, QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(),
                0);

        // A catalogue whose reading tables came without the trigger, with rows of a deleted file.
        second->ExecSQL(QStringLiteral("drop trigger yuedu_forget"));
        second->ExecSQL(QStringLiteral("insert into yuedujindu(userid, fujianid, weizhi) values(1, ?, 5)"),
                        {read});
        second->ExecSQL(QStringLiteral("insert into shuqian(userid, fujianid, weizhi) values(1, ?, 5)"),
                        {read});
        second.reset();
        r = readFromMenu(0);
        QVERIFY(r && shown(r));
        QCOMPARE(r->place(), 0);
        for (const char *table : {"yuedujindu", "shuqian"})
            QCOMPARE(db().ExecSQLScalar(QStringLiteral("select count(*) from %1 where fujianid = ?")
                                            .arg(QLatin1String(table)),
                                        {read})
                         .toInt(),
                     0);
        QCOMPARE(
            scalar(db(), QStringLiteral("select count(*) from sqlite_master where name = 'yuedu_forget'"))
                .toInt(),
            1);
    }

    // Three readers on one stored PDF, open together, each turning to pages not read before while
    // the catalogue is written meanwhile (the book's index, as after an attach, and the places of
    // the readers closed): every page is read from the stored value and shows its picture.
    void severalReadersOnOneBook()
    {
        store({{QStringLiteral("书.pdf"), pictureBook()}});
        QList<ReaderWindow *> readers;
        // A page painted anew, with its picture.
        const auto turn = [](ReaderWindow *r, int key_, qint64 to) {
            const QImage before = r->shownPage();
            key(r, key_);
            return QTest::qWaitFor([&] {
                const QImage now = r->shownPage();
                return r->place() == to && now != before && pictured(now);
            });
        };
        for (int i = 0; i < 3; ++i) {
            QVERIFY(readFromMenu(0));
            const QList<ReaderWindow *> open = m->findChildren<ReaderWindow *>();
            QCOMPARE(open.size(), i + 1);
            for (ReaderWindow *r : open)
                if (!readers.contains(r))
                    readers << r;
            QVERIFY(shown(readers.last()));
            QVERIFY(pictured(readers.last()->shownPage()));
        }
        ebooks::FullTextIndex(db()).indexPending();
        for (ReaderWindow *r : std::as_const(readers)) {
            r->activateWindow();
            QVERIFY(turn(r, Qt::Key_End, 2));
        }
        QPointer<ReaderWindow> first = readers.takeFirst();
        first->close(); // its place is written
        QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }));
        for (ReaderWindow *r : std::as_const(readers)) {
            r->activateWindow();
            QVERIFY(turn(r, Qt::Key_PageUp, 1));
            QVERIFY(turn(r, Qt::Key_Home, 0));
        }

        // The books' contents searched while the book is open.
        BookListPage *page = bookListPage(m);
        pageControl(m)->setCurrentWidget(tabSheet(m, 1));
        type(page->searchEdit, QStringLiteral("灯塔"));
        if (!page->contentsBox->isChecked())
            QTest::mouseClick(page->contentsBox, Qt::LeftButton, {},
                              QPoint(5, page->contentsBox->height() / 2));
        QVERIFY(page->contentsBox->isChecked());
        QTest::mouseClick(page->searchButton, Qt::LeftButton);
        QCOMPARE(page->bookGrid->model()->rowCount(), 1);
        QVERIFY2(app->dialogs.shown.isEmpty(), qPrintable(app->dialogs.texts().join(u'\n')));
        for (ReaderWindow *r : std::as_const(readers))
            r->close();
    }

    // Ctrl+F, the word typed, Enter: the reader goes to the page that holds it and marks it there.
    void findGoesToTheHit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("pieceBytes"); // stored in pieces of this size; 0: whole
        QTest::newRow("pdf") << "书.pdf" << pdfBook() << qint64(0);
        QTest::newRow("epub") << "书.epub" << epubBook() << qint64(0);
        QTest::newRow("txt") << "书.txt" << txtBook() << qint64(0);
        QTest::newRow("fb2") << "书.fb2" << fb2Book() << qint64(0);
        // Read in place a piece at a time, the reader going back and forth between them.
        QTest::newRow("pdf in pieces") << "书.pdf" << pdfBook() << qint64(700);
        QTest::newRow("epub in pieces") << "书.epub" << epubBook() << qint64(300);
        QTest::newRow("txt in pieces") << "书.txt" << txtBook() << qint64(500);
    }
    void findGoesToTheHit()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, pieceBytes);
        if (pieceBytes > 0) {
            QVERIFY(bytes.size() > 2 * pieceBytes);
            FileContent::setPieceBytes(pieceBytes);
        }
        store({{name, bytes}});
        FileContent::setPieceBytes(FileContent::DefaultPieceBytes);
        FileContent::ensureTables(db());
        QCOMPARE(scalar(db(), QStringLiteral("select count(*) > 1 from fujiankuai")).toBool(),
                 pieceBytes > 0);
        ReaderWindow *r = readFromMenu(0);
        QVERIFY(r && shown(r));
        QSignalSpy done(r, &ReaderWindow::findDone);
        QTest::keyClick(r, Qt::Key_F, Qt::ControlModifier);
        auto *find = r->findChild<QLineEdit *>(QStringLiteral("chazhao"));
        QVERIFY(find);
        QTRY_VERIFY(find->hasFocus());
        type(find, QStringLiteral("灯塔"));
        QTest::keyClick(find, Qt::Key_Return);
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QVERIFY(r->place() > 0);
        QTRY_VERIFY(r->hitCount() > 0);
        if (r->kind() == ReaderWindow::Kind::Pdf)
            QCOMPARE(r->place(), 2);
        else
            QVERIFY(r->shownText().contains(QStringLiteral("灯塔")));

        // A word the book does not hold is said so, and the reader stays.
        const qint64 place = r->place();
        find->clear();
        type(find, QStringLiteral("没有的词"));
        QTest::keyClick(find, Qt::Key_Return);
        QTRY_COMPARE(done.size(), 2);
        QCOMPARE(done.at(1).at(0).toBool(), false);
        QCOMPARE(r->place(), place);
    }

    // Opening an entry hands it to the desktop until 系统设置 → 双击时在程序内阅读 is ticked; then
    // the files the reader takes open in it, and others still go to the desktop. The book list's
    // menu reads the book's first e-book.
    void settingAndListMenuOpenTheReader()
    {
        store({{QStringLiteral("图.png"), samples::png(Qt::red)}, {QStringLiteral("书.txt"), txtBook()}});
        auto *setting = menu(m, "N6")->findChild<QAction *>(QStringLiteral("shuangjiyuedu"));
        QVERIFY(setting);
        QVERIFY(!setting->isChecked());
        QTest::mouseClick(attachmentStrip(m)->ImageM.at(1), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_COMPARE(app->shell.opened.size(), 1);
        QVERIFY(!reader());

        setting->trigger();
        QVERIFY(setting->isChecked());
        QTest::mouseClick(attachmentStrip(m)->ImageM.at(1), Qt::LeftButton, {}, QPoint(3, 3));
        ReaderWindow *r = reader();
        QVERIFY(r && shown(r));
        QCOMPARE(app->shell.opened.size(), 1);
        r->close();
        QVERIFY(closed());
        QTest::mouseClick(attachmentStrip(m)->ImageM.at(0), Qt::LeftButton, {},
                          QPoint(3, 3)); // not for the reader
        QTRY_COMPARE(app->shell.opened.size(), 2);
        QVERIFY(!reader());

        pageControl(m)->setCurrentWidget(tabSheet(m, 1));
        DBGridEh *list = bookListPage(m)->bookGrid;
        QTRY_COMPARE(list->model()->rowCount(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 3)).center());
        auto *item = menu(m, "PopupMenu2")->findChild<QAction *>(QStringLiteral("N29"));
        QVERIFY(item && item->isEnabled());
        item->trigger();
        r = reader();
        QVERIFY(r && shown(r));
        QVERIFY(r->shownText().startsWith(QStringLiteral("第一章 开头")));
    }

    // A text book's last chapter is in the table of contents before the pass over the whole file
    // has ended, first of all, and a click on it shows it; the whole list then follows, each
    // chapter once.
    void lastChapterListedFirst()
    {
        QString text = novelText();
        for (int line = 0; line < 2000; ++line)
            text += QStringLiteral("　　尾声里的第%1行，没有标题。\n").arg(line);
        store({{QStringLiteral("长.txt"), exchange::encodeGb18030(text)}});
        ReaderWindow *r = readFromMenu(0);
        QVERIFY(r);
        auto *toc = r->findChild<QTreeWidget *>(QStringLiteral("mulu"));
        QVERIFY(toc);
        QStringList firstListed;
        connect(toc->model(), &QAbstractItemModel::dataChanged, r, [&] { // the first title set
            if (firstListed.isEmpty())
                for (int i = 0; i < toc->topLevelItemCount(); ++i)
                    firstListed << toc->topLevelItem(i)->text(0);
        });
        QSignalSpy tocReady(r, &ReaderWindow::tocReady);
        QVERIFY(shown(r));
        QTRY_VERIFY(!firstListed.isEmpty());
        QCOMPARE(firstListed, QStringList{QStringLiteral("Chapter 3 结尾")});

        QTRY_COMPARE(tocReady.size(), 1);
        QStringList listed;
        for (int i = 0; i < toc->topLevelItemCount(); ++i)
            listed << toc->topLevelItem(i)->text(0);
        QCOMPARE(listed, (QStringList{QStringLiteral("第一章 开头"), QStringLiteral("第二回 中间"),
                                      QStringLiteral("Chapter 3 结尾")}));
        QTreeWidgetItem *last = toc->topLevelItem(2);
        QTest::mouseClick(toc->viewport(), Qt::LeftButton, {}, toc->visualItemRect(last).center());
        QTRY_VERIFY(r->shownText().startsWith(QStringLiteral("Chapter 3 结尾")));
    }

    // A file that cannot be read gets a clear message and no reader; an EPUB chapter outside the
    // archive is left out and the rest is read.
    void badFilesGiveAClearMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("damaged pdf") << "坏.pdf"
                                     << QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog >>\ngarbage")
                                     << QStringLiteral(
                                            "无法阅读“坏.pdf”：PDF 文件已损坏或不是 PDF 文件，无法打开");
        QTest::newRow("damaged epub") << "坏.epub" << QByteArray("PK\x03\x04", 4) + " not a zip at all"
                                      << QStringLiteral("无法阅读“坏.epub”：EPUB 文件已损坏，无法读取");
        QTest::newRow("damaged fb2") << "坏.fb2" << QByteArray("<?xml version=\"1.0\"?><nothing/>")
                                     << QStringLiteral("无法阅读“坏.fb2”：FB2 文件已损坏，无法读取");
        QTest::newRow("empty pdf") << "空.pdf" << QByteArray()
                                   << QStringLiteral("“空.pdf”是空文件（0 字节），没有可以阅读的内容");
        QTest::newRow("empty txt") << "空.txt" << QByteArray()
                                   << QStringLiteral("“空.txt”是空文件（0 字节），没有可以阅读的内容");
    }
    void badFilesGiveAClearMessage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        store({{name, bytes}});
        readFromMenu(0);
        QTRY_COMPARE(app->dialogs.texts(), QStringList{message});
        QVERIFY(closed());
        QCOMPARE(app->shell.opened.size(), 0);
    }
    void epubChapterOutsideTheArchiveIsLeftOut()
    {
        store({{QStringLiteral("越界.epub"), escapingEpub()}});
        ReaderWindow *r = readFromMenu(0);
        QVERIFY(r && shown(r));
        QVERIFY(r->shownText().contains(QStringLiteral("留在书里的一章")));
        key(r, Qt::Key_Right);
        key(r, Qt::Key_End);
        QTest::qWait(100);
        QCOMPARE(r->place(), 0); // the only chapter
        QVERIFY(!r->shownText().contains(QStringLiteral("root:")));
        QCOMPARE(app->dialogs.shown.size(), 0);
    }

    // A table of contents nested far deeper than any real book is read without a call per level.
    void deeplyNestedContentsOpen()
    {
        const QString nested = QStringLiteral("<span>").repeated(60'000) + QStringLiteral("深处") +
                               QStringLiteral("</span>").repeated(60'000);
        const QString manifest = QStringLiteral(
            "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
            "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>");
        store({{QStringLiteral("深.epub"),
                samples::epub(
                    {{QStringLiteral("OEBPS/content.opf"),
                      samples::opf(QStringLiteral("<dc:title>书</dc:title>"), manifest,
                                   {QStringLiteral("c1")})},
                     {QStringLiteral("OEBPS/nav.xhtml"), navDocument({"c1.xhtml"}, {nested})},
                     {QStringLiteral("OEBPS/c1.xhtml"), samples::xhtml(QStringLiteral("唯一的一章"))}})}});
        ReaderWindow *r = readFromMenu(0);
        QVERIFY(r && shown(r));
        QVERIFY(r->shownText().contains(QStringLiteral("唯一的一章")));
        QCOMPARE(app->dialogs.shown.size(), 0);
    }

    // While books are read, nothing of them reaches the disk: no new or changed file in the working
    // folder, its scratch folder, the temporary folder or the user's cache and data folders holds
    // their text or their bytes.
    void nothingOfTheBookReachesTheDisk()
    {
        const QByteArray pdf = pdfBook();
        const QByteArray epub = epubBook();
        const QByteArray txt = txtBook();
        const QByteArray fb2 = fb2Book();
        store({{QStringLiteral("甲.pdf"), pdf},
               {QStringLiteral("乙.epub"), epub},
               {QStringLiteral("丙.txt"), txt},
               {QStringLiteral("丁.fb2"), fb2}});
        const QStringList folders{app->folder.path(), qEnvironmentVariable("TMPDIR"),
                                  qEnvironmentVariable("XDG_CACHE_HOME"),
                                  qEnvironmentVariable("XDG_DATA_HOME")};
        for (const QString &folder : folders)
            QVERIFY2(!folder.isEmpty(), "the folders watched are set by main()");
        const auto snapshot = [&] {
            QHash<QString, QPair<qint64, QDateTime>> files;
            for (const QString &folder : folders)
                for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                                     QDirIterator::Subdirectories);
                     it.hasNext();) {
                    const QFileInfo info(it.next());
                    files.insert(info.absoluteFilePath(), {info.size(), info.lastModified()});
                }
            return files;
        };
        const auto before = snapshot();

        for (int entry = 0; entry < 4; ++entry) {
            ReaderWindow *r = readFromMenu(entry);
            QVERIFY(r && shown(r));
            key(r, Qt::Key_Right);
            key(r, Qt::Key_End);
            auto *find = r->findChild<QLineEdit *>(QStringLiteral("chazhao"));
            find->setText(QStringLiteral("灯塔"));
            QSignalSpy done(r, &ReaderWindow::findDone);
            QTest::keyClick(find, Qt::Key_Return);
            QTRY_COMPARE(done.size(), 1);
            showBookmarks(r);
            QTest::mouseClick(r->findChild<QPushButton *>(QStringLiteral("jiashuqian")), Qt::LeftButton);
            r->close();
            QVERIFY(closed());
        }

        // What would give the book away: its words in every encoding it may take, and its bytes.
        QList<QByteArray> marks{
            secret.toUtf8(), exchange::encodeGb18030(secret),
            QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2)};
        for (const QByteArray &bytes : {pdf, epub, txt, fb2})
            for (const qsizetype at : {bytes.size() / 4, bytes.size() / 2})
                marks.append(bytes.mid(at, 48));
        const auto after = snapshot();
        QStringList written;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.value(it.key()) == it.value())
                continue;
            QFile file(it.key());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            for (const QByteArray &mark : marks)
                if (content.contains(mark))
                    written << it.key();
        }
        QCOMPARE(written, QStringList{});
        QCOMPARE(app->shell.opened.size(), 0);
        // The catalogue stays encrypted with what was read in it.
        QVERIFY(!after.isEmpty());
    }
};

int main(int argc, char *argv[])
{
    // The folders a program may leave files in, fresh for this run so that each one is watched.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    for (const char *name : {"TMPDIR", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        const QString path = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
    if (ebooks::isInspectChild(argc, argv))
        return ebooks::runInspectChild(argc, argv);
    QApplication application(argc, argv);
    TestReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reader.moc"
