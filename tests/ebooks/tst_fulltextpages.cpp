// The full-text search and the details of e-books as the user meets them in the main window: 全文
// beside the search, the details filled in on attaching, the index kept up in the background.
#include "EbookSamples.h"
#include "app/Formlogin.h"
#include "app/Formmain.h"
#include "app/Startup.h"
#include "attachments/AttachmentStore.h"
#include "attachments/AttachmentStrip.h"
#include "books/BookEditorPage.h"
#include "books/BookListPage.h"
#include "ebooks/EbookInspect.h"
#include "ebooks/EbookText.h"
#include "ebooks/FullTextIndex.h"
#include "ebooks/FullTextIndexer.h"
#include "exchange/Backup.h"
#include "platform/DBGridEh.h"
#include "reader/ReaderWindow.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolTip>
#include <cerrno>
#include <csignal>

namespace {

FDConnection &db() { return programSession().connection(); }

// A word that no title or summary holds, only the files' text.
const QString hiddenWord = QStringLiteral("琴师");
const QString pdfPage = QStringLiteral("这本书讲的是一位老琴师在江南小镇上的故事。");

// Chinese characters as an input method commits them.
void type(QLineEdit *edit, const QString &text)
{
    for (const QChar c : text) {
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(edit, &commit);
    }
}

// A drop as it comes from the file manager; true when the widget took it.
bool dropFiles(QWidget *target, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

QByteArray detailedEpub(const QString &text)
{
    return samples::epub(
        {{QStringLiteral("OEBPS/content.opf"),
          samples::opf(
              QStringLiteral("<dc:title>书</dc:title><dc:creator>电子书作者</dc:creator>"
                             "<dc:publisher>电子书出版社</dc:publisher>"
                             "<dc:description>电子书的摘要</dc:description>"),
              QStringLiteral("<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"),
              {QStringLiteral("c1")})},
         {QStringLiteral("OEBPS/c1.xhtml"), samples::xhtml(text)}});
}

// An EPUB whose text takes the child minutes to read, though the file is small: after a first page,
// a chapter of markup without text, read again and again.
QByteArray busyEpub()
{
    const QByteArray markup = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" +
                              QByteArray("<b/>").repeated(5'000'000) + "</body></html>";
    return samples::epub(
        {{QStringLiteral("OEBPS/content.opf"),
          samples::opf(
              QStringLiteral("<dc:title>书</dc:title>"),
              QStringLiteral("<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                             "<item id=\"c2\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\"/>"),
              QStringList{QStringLiteral("c1")} + QStringList(100'000, QStringLiteral("c2")))},
         {QStringLiteral("OEBPS/c1.xhtml"), samples::xhtml(QStringLiteral("第一页"))},
         {QStringLiteral("OEBPS/c2.xhtml"), markup}});
}

// The tooltip shown when the mouse rests on `entry`.
QString hoverTip(QWidget *entry)
{
    const QPoint at(3, 3);
    QHelpEvent hover(QEvent::ToolTip, at, entry->mapToGlobal(at));
    QApplication::sendEvent(entry, &hover);
    return QToolTip::text();
}

} // namespace

class TestFullTextPages : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    Tmain *m = nullptr;
    QList<qint64> books;

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = app->folder.file(name);
        if (!samples::write(path, bytes))
            qFatal("cannot write a sample file");
        return path;
    }
    // Makes book `row` current by clicking it in the grid of "新增图书".
    void selectBook(int row)
    {
        pageControl(m)->setCurrentWidget(tabSheet(m, 4));
        DBGridEh *grid = bookPage(m)->bookGrid;
        const QRect cell = grid->visualRect(grid->model()->index(row, 3));
        QVERIFY(cell.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(programSession().currentBook, int(books.at(row)));
    }
    // For a look at the page: saved only when ZENDOK_SCREENSHOT_DIR names a folder.
    void screenshot(const QString &name)
    {
        if (!qEnvironmentVariableIsSet("ZENDOK_SCREENSHOT_DIR"))
            return;
        QCoreApplication::processEvents(); // pending layouts first
        m->grab().save(qEnvironmentVariable("ZENDOK_SCREENSHOT_DIR") + u'/' + name);
    }
    // Chooses `paths` in the file dialog of 添加附件, run from its button.
    void attach(const QStringList &paths)
    {
        app->dialogs.answers.append(paths);
        QTest::mouseClick(bookPage(m)->attachButton, Qt::LeftButton);
    }
    // Waits until the window's indexer has nothing left to do.
    bool indexed()
    {
        return QTest::qWaitFor(
            [this] {
                auto *indexer = m->findChild<ebooks::FullTextIndexer *>();
                return indexer && !indexer->busy();
            },
            60'000);
    }
    // Searches the list page as the user does: the word typed, 全文 as wanted, the button clicked.
    QList<qint64> search(const QString &word, bool contents, QStringList *snippets = nullptr)
    {
        BookListPage *page = bookListPage(m);
        pageControl(m)->setCurrentWidget(tabSheet(m, 1));
        page->searchEdit->clear();
        type(page->searchEdit, word);
        if (page->contentsBox->isChecked() != contents)
            QTest::mouseClick(page->contentsBox, Qt::LeftButton, {},
                              QPoint(5, page->contentsBox->height() / 2));
        if (page->contentsBox->isChecked() != contents)
            qFatal("the click did not change 全文");
        QTest::mouseClick(page->searchButton, Qt::LeftButton);
        QList<qint64> found;
        QAbstractItemModel *rows = page->bookGrid->model();
        for (int r = 0; r < rows->rowCount(); ++r) {
            found << rows->index(r, 0).data().toLongLong();
            if (snippets)
                *snippets << rows->index(r, 11).data().toString();
        }
        return found;
    }

    // The books, in a catalogue the login window has opened.
    void addBooks()
    {
        books.clear();
        for (const char *title : {"呐喊", "围城", "边城"}) {
            db().ExecSQL(
                QStringLiteral("insert into htxx(FID, hetongID, biaoti, qddate, jsdate, date, userid, jine) "
                               "values(1, ?, ?, '2015/3/3', '2015/3/3', '2015/3/3', 1, 10)"),
                {QString::fromUtf8(title), QString::fromUtf8(title)});
            books.append(db().lastInsertRowId());
        }
    }
    // An attachment stored as an older program (or a run cut short) left it: not indexed.
    void attachUnindexed(int row)
    {
        const Result<AttachmentStore::StoredFile> stored =
            AttachmentStore::LoadFileToDB(db(), file(QStringLiteral("old.pdf"), samples::pdf({pdfPage})),
                                          QStringLiteral("1000"), QStringLiteral("800"), books.at(row));
        QVERIFY2(stored.ok(), qPrintable(stored.error()));
    }
    void login()
    {
        QVERIFY(app->login());
        m = mainWindow();
        QVERIFY(waitForTree());
        pageControl(m)->setCurrentWidget(tabSheet(m, 4)); // fills its grid
        QCOMPARE(bookPage(m)->bookGrid->model()->rowCount(), 3);
    }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppFixture>();
        app->start();
        addBooks();
        if (QByteArray(QTest::currentTestFunction()) != "pendingFilesAreIndexedAfterTheLogin")
            login();
    }
    void cleanup()
    {
        app.reset();
        m = nullptr;
    }

    // A word only inside an attached PDF is found with 全文 ticked, with the text around it; without
    // the box, or once the attachment is deleted, it is not. Titles are still found as before.
    void wordsInsideAttachedFilesAreFound()
    {
        selectBook(1);
        attach({file(QStringLiteral("story.pdf"), samples::pdf({QStringLiteral("Chapter one"), pdfPage}))});
        selectBook(2);
        attach({file(QStringLiteral("notes.txt"), QStringLiteral("没有那个词").toUtf8())});
        QVERIFY(indexed());

        QStringList snippets;
        QCOMPARE(search(hiddenWord, true, &snippets), QList<qint64>{books.at(1)});
        QCOMPARE(bookListPage(m)->bookGrid->columnTitle(11), QStringLiteral("全文片段"));
        // On a screen with room the piece of text is inside the grid, not past its right edge.
        m->resize(1600, 1000);
        QTRY_COMPARE(cutGridColumns(bookListPage(m)->bookGrid, true), QString());
        QVERIFY2(snippets.value(0).contains(QStringLiteral("老琴师在江南")), qPrintable(snippets.value(0)));
        screenshot(QStringLiteral("fulltext-search.png"));
        // A click on the snippet opens the file in the reader, at the word, marked.
        DBGridEh *list = bookListPage(m)->bookGrid;
        const QModelIndex snippetCell = list->model()->index(0, 11);
        list->scrollTo(snippetCell);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(snippetCell).center());
        ReaderWindow *reader = m->findChild<ReaderWindow *>();
        QVERIFY(reader);
        QTRY_VERIFY(reader->isReady() && reader->hitCount() > 0);
        QCOMPARE(reader->place(), 1);
        reader->close();
        QTRY_VERIFY(!m->findChild<ReaderWindow *>());
        snippets.clear();
        QCOMPARE(search(QStringLiteral("边城"), true, &snippets), QList<qint64>{books.at(2)}); // by its title
        QCOMPARE(snippets, QStringList{QString()});
        QCOMPARE(search(hiddenWord, false), QList<qint64>{});
        QCOMPARE(bookListPage(m)->bookGrid->columnCount(), 11); // the list's columns
        // What the index's query language would read as operators is only text to look for.
        app->dialogs.shown.clear();
        for (const char *typed : {"\"", "*", "-琴师", "琴师 OR 江南", "NEAR(琴师", "'", "^琴", "琴师\"*"})
            search(QString::fromUtf8(typed), true);
        QCOMPARE(app->dialogs.texts(), QStringList{});

        // Deleted from the strip as the user does it: the entry pressed, then 附件删除.
        selectBook(1);
        QCOMPARE(attachmentStrip(m)->ImageM.size(), 1);
        QTest::mousePress(attachmentStrip(m)->ImageM.first(), Qt::LeftButton, {}, QPoint(3, 3));
        action(m, "fudel")->trigger();
        QTRY_VERIFY(attachmentStrip(m)->ImageM.isEmpty());
        QCOMPARE(search(hiddenWord, true), QList<qint64>{});
    }

    // The box goes with the search's right.
    void boxFollowsTheSearchRight()
    {
        QCheckBox *box = bookListPage(m)->contentsBox;
        QVERIFY(box->isEnabled());
        action(m, "htcha")->setEnabled(false);
        QVERIFY(!box->isEnabled());
        action(m, "htcha")->setEnabled(true);
        QVERIFY(box->isEnabled());
    }

    // What the index lacks at the login (a build cut short) is indexed then.
    void pendingFilesAreIndexedAfterTheLogin()
    {
        attachUnindexed(1);
        login();
        QVERIFY(indexed());
        QCOMPARE(search(hiddenWord, true), QList<qint64>{books.at(1)});
    }

    // A restored backup made before the index existed gets its index built.
    void restoredCatalogueIsIndexed()
    {
        attachUnindexed(2);
        exchange::backupDatabase(db(), app->folder.file(QStringLiteral("Zendok.bak")));
        selectBook(0); // the catalogue in use gets its index meanwhile
        attach({file(QStringLiteral("notes.txt"), QByteArray("notes"))});
        QVERIFY(indexed());
        auto *restore = m->findChild<QAction *>(QStringLiteral("N23"));
        QVERIFY(restore);
        app->dialogs.answers << Dialogs::Yes; // restore the backup
        restore->trigger();
        QCOMPARE(app->dialogs.lastText().left(9), QStringLiteral("备份文件已经恢复，"));
        QVERIFY(indexed());
        QVERIFY(loginWindow()->isVisible()); // a restore ends the session: the user logs in again
        login();
        QCOMPARE(search(hiddenWord, true), QList<qint64>{books.at(2)});
    }

    // 重建全文索引 empties the index and builds it again in the background, then says so.
    void rebuildFromTheMenu()
    {
        selectBook(0);
        attach({file(QStringLiteral("story.pdf"), samples::pdf({pdfPage}))});
        QVERIFY(indexed());
        auto *rebuild = m->findChild<QAction *>(QStringLiteral("N25"));
        QVERIFY(rebuild);
        QVERIFY(rebuild->text().startsWith(QStringLiteral("重建全文索引")));
        app->dialogs.shown.clear();
        rebuild->trigger();
        QCOMPARE(app->dialogs.texts().value(0), QStringLiteral("全文索引正在后台重建，完成后会告诉您。"));
        QTRY_COMPARE_WITH_TIMEOUT(app->dialogs.texts().value(1),
                                  QStringLiteral("全文索引已经重建：1 个文件的正文可以查找。"), 60'000);
        QCOMPARE(search(hiddenWord, true), QList<qint64>{books.at(0)});
    }

    // A rebuild asked while the connection is closed leaves it closed and happens once the program
    // opens it again.
    void rebuildWaitsForTheConnection()
    {
        selectBook(0);
        attach({file(QStringLiteral("story.pdf"), samples::pdf({pdfPage}))});
        QVERIFY(indexed());
        auto *indexer = m->findChild<ebooks::FullTextIndexer *>();
        QSignalSpy rebuilt(indexer, &ebooks::FullTextIndexer::rebuilt);
        // An index that went wrong in a way only reading the files again puts right.
        db().ExecSQL(QStringLiteral("update fulltext set tokens = 'gone', body = 'gone'"));
        QVERIFY(ebooks::FullTextIndex(db()).search(hiddenWord).isEmpty());
        db().Close();
        indexer->rebuild();
        QVERIFY(!rebuilt.wait(2'000));
        QVERIFY(!db().Connected());
        db().Open();
        QVERIFY(rebuilt.wait(30'000));
        QCOMPARE(search(hiddenWord, true), QList<qint64>{books.at(0)});
    }

    // 压缩数据库 merges the index's segments into one; the words are found as before.
    void compactionMergesTheIndex()
    {
        for (int row : {0, 1}) {
            selectBook(row);
            attach({file(QStringLiteral("story%1.pdf").arg(row), samples::pdf({pdfPage}))});
            QVERIFY(indexed());
        }
        const auto segments = [] {
            return db().ExecSQLScalar(QStringLiteral("select count(*) from fulltext_segdir")).toInt();
        };
        QCOMPARE(segments(), 2); // one per file indexed
        auto *compact = m->findChild<QAction *>(QStringLiteral("N24"));
        QVERIFY(compact);
        compact->trigger();
        QVERIFY2(app->dialogs.lastText().startsWith(QStringLiteral("数据库已压缩")),
                 qPrintable(app->dialogs.lastText()));
        QCOMPARE(segments(), 1);
        QCOMPARE(search(hiddenWord, true), (QList<qint64>{books.at(0), books.at(1)}));
    }

    // Files dropped on the book page give their details to the book they were attached to: while
    // the editor holds that book (修改), its empty fields take them and nothing is saved (the user
    // still presses 保存); what the user typed stays. The book's words are found too, EPUB or FB2.
    void droppedEbookFillsEmptyDetails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("epub") << QStringLiteral("book.epub") << detailedEpub(pdfPage);
        QTest::newRow("fb2") << QStringLiteral("book.fb2")
                             << samples::fb2(QStringLiteral("电子书作者"), QStringLiteral("电子书出版社"),
                                             QStringLiteral("电子书的摘要"), pdfPage);
    }
    void droppedEbookFillsEmptyDetails()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        selectBook(0);
        action(m, "hetongedit")->trigger();
        BookEditorPage *editor = bookPage(m);
        QCOMPARE(editor->bookEditorState->text(), QStringLiteral("正在修改：呐喊 呐喊"));
        editor->authorEdit->setText(QStringLiteral("自己写的作者"));
        editor->publisherEdit->setText(QStringLiteral("  "));
        editor->summaryEdit->clear();
        QVERIFY(dropFiles(tabSheet(m, 4), {file(name, bytes)}));
        QTRY_COMPARE_WITH_TIMEOUT(editor->summaryEdit->toPlainText(), QStringLiteral("电子书的摘要"), 30'000);
        QCOMPARE(editor->publisherEdit->text(), QStringLiteral("电子书出版社"));
        QCOMPARE(editor->authorEdit->text(), QStringLiteral("自己写的作者"));
        QCOMPARE(db().ExecSQLScalar(QStringLiteral("select count(*) from htxx where jiafang is not null "
                                                   "or yifang is not null or beizhu is not null"))
                     .toInt(),
                 0);
        QVERIFY(indexed());
        QCOMPARE(search(hiddenWord, true), QList<qint64>{books.at(0)});
    }

    // An editor on 新建 holds another book than the one chosen in the list: the details are stored
    // with the book they belong to, in its empty columns only, and the editor is left alone.
    void detailsOfAChosenBookAreStoredWithIt()
    {
        db().ExecSQL(QStringLiteral("update htxx set yifang = '已有作者' where Id = ?"), {books.at(1)});
        selectBook(1);
        BookEditorPage *editor = bookPage(m);
        QCOMPARE(editor->bookEditorState->text(), QStringLiteral("新建"));
        QVERIFY(dropFiles(tabSheet(m, 4), {file(QStringLiteral("book.epub"), detailedEpub(pdfPage))}));
        const auto stored = [this] {
            return db()
                .ExecSQLScalar(QStringLiteral("select coalesce(jiafang, '') || '|' || coalesce(yifang, '') "
                                              "|| '|' || coalesce(beizhu, '') from htxx where Id = ?"),
                               {books.at(1)})
                .toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(stored(), QStringLiteral("电子书出版社|已有作者|电子书的摘要"), 30'000);
        QVERIFY(editor->publisherEdit->text().isEmpty());
        QVERIFY(editor->authorEdit->text().isEmpty());
        QVERIFY(editor->summaryEdit->toPlainText().isEmpty());
        QCOMPARE(
            db().ExecSQLScalar(QStringLiteral("select count(*) from htxx where jiafang is not null")).toInt(),
            1);
    }

    // A file whose text a limit cut short says so where the user meets its text: in the tooltip of
    // its entry in the strip, and in the message after 重建全文索引. The words past the cut are not found.
    void fileCutShortIsShown()
    {
        ebooks::setTextLimits({ebooks::TextTimeoutMs, 100});
        const auto restore = qScopeGuard([] { ebooks::setTextLimits({}); });
        selectBook(0);
        attach({file(QStringLiteral("long.txt"), (QString(300, u'长') + hiddenWord).toUtf8())});
        attach({file(QStringLiteral("short.txt"), QStringLiteral("短文").toUtf8())});
        QVERIFY(indexed());
        QCOMPARE(search(hiddenWord, true), QList<qint64>{});

        selectBook(0);
        QCOMPARE(attachmentStrip(m)->LabelM.size(), 2);
        QMap<QString, QString> tips; // by the file's name, the tip's first line
        for (QLabel *entry : attachmentStrip(m)->LabelM + attachmentStrip(m)->ImageM) {
            const QString tip = hoverTip(entry);
            const QString name = tip.section(u'\n', 0, 0);
            QVERIFY2(!tips.contains(name) || tips.value(name) == tip, qPrintable(tip)); // picture as caption
            tips.insert(name, tip);
        }
        QCOMPARE(tips.keys(), (QStringList{QStringLiteral("long.txt"), QStringLiteral("short.txt")}));
        QVERIFY2(tips.value(QStringLiteral("long.txt"))
                     .endsWith(QStringLiteral("\n全文索引不完整：文字超过 100 字，只收录了前 100 字")),
                 qPrintable(tips.value(QStringLiteral("long.txt"))));
        QVERIFY(!tips.value(QStringLiteral("short.txt")).contains(QStringLiteral("全文索引")));

        app->dialogs.shown.clear();
        m->findChild<QAction *>(QStringLiteral("N25"))->trigger(); // 重建全文索引
        QTRY_COMPARE_WITH_TIMEOUT(
            app->dialogs.texts().value(1),
            QStringLiteral("全文索引已经重建：2 个文件的正文可以查找。\n其中 1 "
                           "个文件太大或无法读完，只收录了部分正文（鼠标停在附件上可以看到原因）。"),
            60'000);
    }

    // 退出 while a long book is being read for the index ends its reading at once: the child that
    // reads it is gone once the window has closed, not when the book is done.
    void exitEndsTheReadingUnderWay()
    {
        selectBook(0);
        attach({file(QStringLiteral("busy.epub"), busyEpub())});
        QTRY_VERIFY_WITH_TIMEOUT(ebooks::textChildProcessId() > 0, 20'000);
        QTest::qWait(500); // well inside the book
        const pid_t child = pid_t(ebooks::textChildProcessId());
        auto *indexer = m->findChild<ebooks::FullTextIndexer *>();
        QVERIFY(indexer && indexer->busy());
        action(m, "MenuItem2")->trigger(); // 退出
        QCoreApplication::processEvents();
        QVERIFY(!m->isVisible());
        QCOMPARE(ebooks::textChildProcessId(), 0);
        QCOMPARE(::kill(child, 0), -1); // killed and reaped
        QCOMPARE(errno, ESRCH);
    }
};

int main(int argc, char *argv[])
{
    // This program is also the child that looks inside the files, as the application is.
    if (ebooks::isInspectChild(argc, argv))
        return ebooks::runInspectChild(argc, argv);
    QApplication application(argc, argv);
    TestFullTextPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fulltextpages.moc"
