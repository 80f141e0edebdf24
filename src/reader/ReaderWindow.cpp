/*
 * Shows one stored attachment as a PDF, an EPUB or text in a window of its own, read from the
 * database without writing it to disk. open checks the name, the size and the kind read from the
 * first bytes, then builds the window, shows it and starts opening on a worker. onWorker runs a
 * job on a one-thread pool and posts the function the job returns back to the window's thread.
 * `m_pool` holds opening and page jobs, and `m_background` holds searches and chapter scans.
 * `m_place` is the shared position, and its meaning depends on the kind: a page index for a PDF, a
 * chapter for an EPUB, or a byte offset for text. It is saved a second after each change and again
 * on close.
 */
#include "reader/ReaderWindow.h"
#include "ebooks/EbookFile.h"
#include "ebooks/EbookFormat.h"
#include "ebooks/EbookText.h"
#include "platform/Dialogs.h"
#include "platform/FDConnection.h"
#include "platform/FileContent.h"
#include "platform/Guard.h"
#include "reader/ReadingStore.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <unistd.h>

namespace {

// Built the same way as in ReaderCommands.cpp, so both files share one store.
QSettings settings()
{
    const QString application = QCoreApplication::applicationName();
    const QString organization = QCoreApplication::organizationName();
    return QSettings(QSettings::UserScope, organization.isEmpty() ? application : organization, application);
}

const QString geometryKey = QStringLiteral("reader/geometry");
const QString panelKey = QStringLiteral("reader/panelWidth");
// `PlaceRole` holds a place in the meaning `m_place` has for the book's kind. `AnchorRole` holds
// an EPUB entry's anchor. `BookmarkRole` holds the stored bookmark's id, which removeBookmark
// needs.
const int PlaceRole = Qt::UserRole;
const int AnchorRole = Qt::UserRole + 1;
const int BookmarkRole = Qt::UserRole + 2;

// Books whose text is read out by the bounded child, as the index reads it, and shown as a text
// file is: their own layout is not kept.
bool extracted(ebooks::Kind kind) { return kind == ebooks::Kind::Mobi || kind == ebooks::Kind::Fb2; }

// Djvu and Other give no kind, so reads() is false for them and open refuses them. Mobi and Fb2 go
// to the text view.
std::optional<ReaderWindow::Kind> readerKind(ebooks::Kind kind)
{
    switch (kind) {
    case ebooks::Kind::Pdf:
        return ReaderWindow::Kind::Pdf;
    case ebooks::Kind::Epub:
        return ReaderWindow::Kind::Epub;
    case ebooks::Kind::Text:
    case ebooks::Kind::Mobi:
    case ebooks::Kind::Fb2:
        return ReaderWindow::Kind::Text;
    case ebooks::Kind::Djvu:
    case ebooks::Kind::Other:
        break;
    }
    return std::nullopt;
}

// The kind of the stored value by its first bytes, read in place, else by its name.
ebooks::Kind storedKind(FDConnection &connection, qint64 attachment, const QString &fileName)
{
    // The device reads the blob where it is stored. If it cannot be opened, an empty head is
    // passed on.
    FileContent::Device blob(connection, attachment);
    const QByteArray head =
        blob.open(QIODevice::ReadOnly) ? blob.read(ebooks::FormatHeadBytes) : QByteArray();
    return ebooks::readingKind(head, fileName);
}

// A text browser that takes nothing from outside the book: no file, no link followed by itself.
class BookBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // Every URL gets an empty value. An EPUB chapter's pictures reach the view through addResource
    // in showChapter, which QTextDocument consults before it calls loadResource.
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

// Decided by the name alone, with no database access, so it is cheap enough for menus and lists.
bool ReaderWindow::reads(const QString &fileName) { return readerKind(ebooks::kindOf(fileName)).has_value(); }

ReaderWindow *ReaderWindow::open(FDConnection &connection, int account, qint64 attachment, QWidget *parent,
                                 const QString &findText)
{
    const QVariant name =
        connection.ExecSQLScalar(QStringLiteral("select filename from htfujian where Id = ?"), {attachment});
    // A missing row gives a null or invalid value. The attachment may have been deleted since the
    // list was shown.
    if (name.isNull() || !name.isValid()) {
        Dialogs::showMessage(QStringLiteral("这个附件已经不存在了"));
        return nullptr;
    }
    const QString fileName = name.toString();
    const qint64 size = FileContent::size(connection, attachment);
    const ebooks::Kind stored =
        size > 0 ? storedKind(connection, attachment, fileName) : ebooks::kindOf(fileName);
    const std::optional<Kind> kind = readerKind(stored);
    if (!kind) {
        Dialogs::showMessage(
            QStringLiteral("“%1”不是程序内可以阅读的文件（可以阅读 PDF、EPUB、TXT、MOBI、AZW3 和 FB2 文件）")
                .arg(fileName));
        return nullptr;
    }
    if (size <= 0) {
        Dialogs::messageBox(QStringLiteral("“%1”是空文件（0 字节），没有可以阅读的内容").arg(fileName),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
        return nullptr;
    }
    auto *window =
        new ReaderWindow(connection, account, attachment, fileName, *kind, extracted(stored), parent);
    // The window is shown before the opening starts, so its "正在打开……" status stays in view while
    // the worker runs.
    window->show();
    window->startOpening(findText);
    return window;
}

ReaderWindow::ReaderWindow(FDConnection &connection, int account, qint64 attachment, const QString &fileName,
                           Kind kind, bool extracted, QWidget *parent)
    : QWidget(parent, Qt::Window), m_connection(connection), m_account(account), m_attachment(attachment),
      m_fileName(fileName), m_kind(kind), m_extracted(extracted)
{
    setObjectName(QStringLiteral("yueduqi"));
    // Every close deletes the window, the one failed() makes included. The pointer returned by
    // open must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("阅读 - %1").arg(fileName));
    // One thread per pool: the jobs of each pool run one at a time in the order they were started.
    // A search or a chapter scan on `m_background` never holds up a page turn on `m_pool`.
    m_pool.setMaxThreadCount(1);
    m_background.setMaxThreadCount(1);
    // Each call makes a new device over the same attachment. `connection` is captured by
    // reference, so it must outlive the window.
    m_device = [&connection, attachment] {
        return std::make_unique<FileContent::Device>(connection, attachment);
    };
    // Each placeChanged restarts the timer, so rapid page turns write the position once, a second
    // after the last.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(1000);
    connect(&m_saveTimer, &QTimer::timeout, this, guarded([this] { savePlace(); }));
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(120);
    // This fires 120 ms after the last resize of the PDF viewport. It renders again only when the
    // viewport or the pixel ratio really differ from those the page was drawn for.
    connect(&m_resizeTimer, &QTimer::timeout, this, [this] {
        if (m_ready && m_kind == Kind::Pdf && currentSetup() != m_setup)
            requestPage(int(m_place));
    });
    buildControls();
    resize(900, 700);
    const QSettings store = settings();
    restoreGeometry(store.value(geometryKey).toByteArray());
    bool ok = false;
    const int panel = store.value(panelKey).toInt(&ok);
    // Without a saved width the panel gets 220. The 1000 only sets the reading pane's share
    // against it.
    m_splitter->setSizes({ok ? panel : 220, 1000});
}

ReaderWindow::~ReaderWindow()
{
    // QWidget's destructor closes the window still shown, and the page box loses its focus then:
    // its handler must not run on what is left of this window.
    disconnect(m_goTo, nullptr, this, nullptr);
    // The stop flag makes queued jobs and pending continuations return. `m_wanted` and `m_ahead`
    // at -1 make waiting page renders give up. clear drops jobs not yet started, and waitForDone
    // waits for running ones, which still use this window.
    m_stop->store(true);
    m_wanted = -1;
    m_ahead = -1;
    m_pool.clear();
    m_background.clear();
    m_pool.waitForDone();
    m_background.waitForDone();
}

void ReaderWindow::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("gongjulan"));
    layout->addWidget(bar);

    // The shortcut works while focus is on any child of this window. The tooltip shows the key in
    // the platform's own notation.
    const auto action = [&](const char *name, const QString &text, const QKeySequence &keys,
                            const std::function<void()> &run) {
        auto *a = bar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WindowShortcut);
            a->setToolTip(QStringLiteral("%1（%2）").arg(text, keys.toString(QKeySequence::NativeText)));
        }
        connect(a, &QAction::triggered, this, guarded(run));
        return a;
    };
    action("shangyiye", QStringLiteral("上一页"), {}, [this] { previousPage(); });
    action("xiayiye", QStringLiteral("下一页"), {}, [this] { nextPage(); });
    m_goTo = new QSpinBox(bar);
    m_goTo->setObjectName(QStringLiteral("tiaoye"));
    m_goTo->setToolTip(QStringLiteral("转到第几页（回车）"));
    // Keyboard tracking is off, so typing digits does not turn pages. editingFinished comes on
    // Enter or when the box loses focus.
    m_goTo->setKeyboardTracking(false);
    bar->addWidget(m_goTo);
    connect(m_goTo, &QSpinBox::editingFinished, this, guarded([this] {
                // The box shows pages from 1 and `m_place` counts from 0. When the value is
                // already the current page, as after updateIndicator set it, the page is not asked
                // for again.
                if (m_ready && m_kind == Kind::Pdf && m_goTo->value() - 1 != m_place)
                    goTo(m_goTo->value() - 1);
            }));
    m_indicator = new QLabel(bar);
    m_indicator->setObjectName(QStringLiteral("yeshu"));
    bar->addWidget(m_indicator);
    bar->addSeparator();
    action("shiyingkuandu", QStringLiteral("适合宽度"), {}, [this] {
        m_setup.mode = RenderSetup::FitWidth;
        m_setup.viewport = {}; // redone at the next request
        requestPage(int(m_place));
    });
    // Clearing the viewport makes the next currentSetup differ from `m_setup`, so requestPage
    // drops the cached pages drawn in the old mode.
    action("shiyingyemian", QStringLiteral("适合页面"), {}, [this] {
        m_setup.mode = RenderSetup::FitPage;
        m_setup.viewport = {};
        requestPage(int(m_place));
    });
    action("fangda", QStringLiteral("放大"), QKeySequence::ZoomIn, [this] { zoomBy(1.2); });
    action("suoxiao", QStringLiteral("缩小"), QKeySequence::ZoomOut, [this] { zoomBy(1 / 1.2); });
    m_nightAction =
        action("yejian", QStringLiteral("夜间模式"), {}, [this] { setNight(m_nightAction->isChecked()); });
    m_nightAction->setCheckable(true);
    // Only the full-screen bit is flipped, so a maximized window comes back maximized.
    action("quanping", QStringLiteral("全屏"), Qt::Key_F11,
           [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });
    bar->addSeparator();
    m_find = new QLineEdit(bar);
    m_find->setObjectName(QStringLiteral("chazhao"));
    m_find->setPlaceholderText(QStringLiteral("在书中查找（Ctrl+F）"));
    m_find->setMaximumWidth(220);
    bar->addWidget(m_find);
    connect(m_find, &QLineEdit::returnPressed, this, guarded([this] { findNext(); }));
    action("chazhaoxiayige", QStringLiteral("查找下一个"), {}, [this] { findNext(); });
    auto *findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, [this] {
        m_find->setFocus();
        m_find->selectAll();
    });
    auto *escape = new QShortcut(Qt::Key_Escape, this);
    // Closing goes through closeEvent, which saves the place and the geometry.
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("fengetiao"));
    layout->addWidget(m_splitter, 1);
    m_side = new QTabWidget(m_splitter);
    m_side->setObjectName(QStringLiteral("cebian"));
    m_toc = new QTreeWidget(m_side);
    m_toc->setObjectName(QStringLiteral("mulu"));
    m_toc->setHeaderHidden(true);
    m_side->addTab(m_toc, QStringLiteral("目录"));
    connect(m_toc, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item, int) {
        // An EPUB entry goes to a chapter and an anchor. For the other kinds the place is a page
        // or a byte offset for goTo.
        runGuarded([this, item] {
            if (m_kind == Kind::Epub)
                showChapter(item->data(0, PlaceRole).toInt(), item->data(0, AnchorRole).toString(), false);
            else
                goTo(item->data(0, PlaceRole).toLongLong());
        });
    });
    // A single click activates an entry too, so one click is enough to follow it.
    connect(m_toc, &QTreeWidget::itemClicked, m_toc, &QTreeWidget::itemActivated);
    auto *marks = new QWidget(m_side);
    auto *marksLayout = new QVBoxLayout(marks);
    marksLayout->setContentsMargins(2, 2, 2, 2);
    m_bookmarks = new QListWidget(marks);
    m_bookmarks->setObjectName(QStringLiteral("shuqian"));
    m_note = new QLineEdit(marks);
    m_note->setObjectName(QStringLiteral("shuqianbeizhu"));
    m_note->setPlaceholderText(QStringLiteral("书签备注"));
    auto *add = new QPushButton(QStringLiteral("添加书签"), marks);
    add->setObjectName(QStringLiteral("jiashuqian"));
    auto *remove = new QPushButton(QStringLiteral("删除书签"), marks);
    remove->setObjectName(QStringLiteral("shanshuqian"));
    marksLayout->addWidget(m_bookmarks, 1);
    marksLayout->addWidget(m_note);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    marksLayout->addLayout(buttons);
    m_side->addTab(marks, QStringLiteral("书签"));
    connect(add, &QPushButton::clicked, this, guarded([this] { addBookmark(); }));
    connect(m_note, &QLineEdit::returnPressed, this, guarded([this] { addBookmark(); }));
    connect(remove, &QPushButton::clicked, this, guarded([this] { removeBookmark(); }));
    connect(m_bookmarks, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        runGuarded([this, item] { goTo(item->data(PlaceRole).toLongLong()); });
    });
    connect(m_bookmarks, &QListWidget::itemClicked, m_bookmarks, &QListWidget::itemActivated);

    auto *pages = new QWidget(m_splitter);
    auto *pagesLayout = new QVBoxLayout(pages);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    m_pdfView = new QScrollArea(pages);
    m_pdfView->setObjectName(QStringLiteral("yemian"));
    m_pdfView->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pdfView->setBackgroundRole(QPalette::Dark);
    m_pdfLabel = new QLabel(m_pdfView);
    m_pdfLabel->setObjectName(QStringLiteral("yemiantu"));
    m_pdfView->setWidget(m_pdfLabel);
    m_textView = new BookBrowser(pages);
    m_textView->setObjectName(QStringLiteral("zhengwen"));
    m_textView->setOpenLinks(false);
    m_textView->setOpenExternalLinks(false);
    // The text starts 3 points above the widget's default size, and never below 12.
    m_fontSize = std::max(12, m_textView->font().pointSize() + 3);
    QFont font = m_textView->font();
    font.setPointSize(m_fontSize);
    m_textView->setFont(font);
    connect(m_textView, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        runGuarded([this, url] {
            // Links that are not inside an EPUB are ignored.
            if (m_kind != Kind::Epub || !m_epub)
                return; // nothing leaves the reader
            // The link is resolved against the chapter shown now. A link with no target in the
            // book does nothing.
            if (const auto target = m_epub->linkTarget(int(m_place), url.toString()))
                showChapter(target->first, target->second, false);
        });
    });
    m_status = new QLabel(QStringLiteral("正在打开……"), pages);
    m_status->setObjectName(QStringLiteral("zhuangtai"));
    pagesLayout->addWidget(m_pdfView, 1);
    pagesLayout->addWidget(m_textView, 1);
    pagesLayout->addWidget(m_status);
    // Only one view is shown, by kind. The page box is only for PDF pages.
    m_pdfView->setVisible(m_kind == Kind::Pdf);
    m_textView->setVisible(m_kind != Kind::Pdf);
    m_goTo->setVisible(m_kind == Kind::Pdf);
    m_splitter->setStretchFactor(1, 1);
    // Both the scroll areas and their viewports are filtered, so keys and the wheel reach
    // handleKey and zoomBy before a view scrolls by itself.
    for (QWidget *view : {static_cast<QWidget *>(m_pdfView), m_pdfView->viewport(),
                          static_cast<QWidget *>(m_textView), m_textView->viewport()})
        view->installEventFilter(this);
}

// `job` runs on a thread of `pool` and returns the work for the window's thread, or an empty
// function for none. The stop flag is checked before the job and again after it, so a window being
// destroyed gets no more work.
void ReaderWindow::onWorker(QThreadPool &pool, std::function<std::function<void()>()> job)
{
    QPointer<ReaderWindow> self(this);
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    pool.start([self, stop, job = std::move(job)] {
        if (stop->load())
            return;
        std::function<void()> done = job();
        if (!done || stop->load())
            return;
        // Posted to the window: dropped with it when it has gone meanwhile.
        QMetaObject::invokeMethod(
            self.data(), [done = std::move(done)] { runGuarded(done); }, Qt::QueuedConnection);
    });
}

void ReaderWindow::startOpening(const QString &findText)
{
    // The device maker and the kind are copied into the job, so it does not read those members
    // from the worker.
    const DeviceMaker device = m_device;
    const Kind kind = m_kind;
    onWorker(m_pool, [this, device, kind, findText]() -> std::function<void()> {
        switch (kind) {
        case Kind::Pdf: {
            // The book takes over a new device of its own.
            Result<std::shared_ptr<PdfBook>> book = PdfBook::open(device());
            if (!book)
                return [this, reason = book.error()] { failed(reason); };
            return [this, book = *book, findText] {
                m_pdf = book;
                opened(findText);
            };
        }
        case Kind::Epub: {
            Result<std::shared_ptr<EpubBook>> book = EpubBook::open(device());
            if (!book)
                return [this, reason = book.error()] { failed(reason); };
            return [this, book = *book, findText] {
                m_epub = book;
                opened(findText);
            };
        }
        case Kind::Text: {
            if (m_extracted)
                return openExtracted(findText);
            Result<TextBook> book = TextBook::open(device);
            if (!book)
                return [this, reason = book.error()] { failed(reason); };
            return [this, book = std::make_shared<TextBook>(*book), findText] {
                m_text = book;
                opened(findText);
            };
        }
        }
        // An empty function posts nothing.
        return {};
    });
}

// Runs on the opening worker. `stopped` lets both the copy and the extraction stop once the window
// is closing. A negative descriptor means the copy failed, with the reason in `error`.
std::function<void()> ReaderWindow::openExtracted(const QString &findText)
{
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    const std::function<bool()> stopped = [stop] { return stop->load(); };
    QString error;
    const int fd = ebooks::memoryCopy(m_connection, m_attachment, m_fileName, stopped, &error);
    if (fd < 0)
        return [this, error] { failed(error); };
    Result<ebooks::Text> text = ebooks::text(fd, m_fileName, stopped);
    ::close(fd);
    if (!text)
        return [this, reason = text.error()] { failed(reason); };
    // A body of nothing but white space counts as no text.
    if (text->body.trimmed().isEmpty())
        return [this] { failed(QStringLiteral("书中没有读出文字")); };
    Result<TextBook> book = TextBook::fromText(text->body);
    if (!book)
        return [this, reason = book.error()] { failed(reason); };
    return [this, book = std::make_shared<TextBook>(*book), findText, whole = text->cut.isEmpty()] {
        m_text = book;
        // `cut` being non-empty means only part of the book was read. The notice is kept in
        // `m_notice`, so scanChapters can show it again when its scan ends.
        if (!whole)
            m_notice = QStringLiteral("这本书只读出了一部分文字");
        opened(findText);
        // Set after opened, because opened clears the status.
        m_status->setText(m_notice);
    };
}

void ReaderWindow::failed(const QString &reason)
{
    m_status->setText(reason);
    Dialogs::messageBox(QStringLiteral("无法阅读“%1”：%2").arg(m_fileName, reason),
                        Dialogs::applicationTitle(), Dialogs::Icon::Warning);
    // Closing deletes the window, so nothing may use it after failed.
    close();
}

void ReaderWindow::opened(const QString &findText)
{
    // `m_ready` gates goTo, the page turns, zoom and find. It must be set before the goTo below,
    // which would otherwise return at once.
    m_ready = true;
    m_status->setText(QString());
    // The keys turn pages from the start, not the first box of the tool bar.
    (m_kind == Kind::Pdf ? static_cast<QWidget *>(m_pdfView) : m_textView)->setFocus();
    const std::optional<qint64> saved = reader::position(m_connection, m_account, m_attachment);
    fillToc();
    fillBookmarks();
    if (m_kind == Kind::Pdf)
        m_goTo->setRange(1, m_pdf->pageCount());
    if (m_kind == Kind::Text) {
        // Once the first page is shown: the chapters' reading would hold it up.
        connect(this, &ReaderWindow::placeShown, this, guarded([this] { scanChapters(); }),
                Qt::SingleShotConnection);
    } else {
        // Queued, so tocReady comes after this call returns and after the first page has been
        // asked for.
        QMetaObject::invokeMethod(this, &ReaderWindow::tocReady, Qt::QueuedConnection);
    }
    // With no saved position, text starts at the book's first byte and the other kinds at page or
    // chapter 0.
    goTo(saved.value_or(m_kind == Kind::Text ? m_text->firstByte() : 0));
    // The words from a search snippet are put in the box and looked for, as if typed.
    if (!findText.isEmpty()) {
        m_find->setText(findText);
        findNext();
    }
}

void ReaderWindow::scanChapters()
{
    // The chapters come from a pass over the whole file, which also settles its encoding. A
    // long book's end would wait for all of it: its last chapter is looked for backward from
    // the end first, and the list grows as the pass goes on, each entry a place to go to at
    // once.
    const std::shared_ptr<TextBook> book = m_text;
    // Both jobs run on `m_background`, one thread, so the backward look for the last chapter
    // finishes before the full scan starts.
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    // The progress callback answers false once the window is stopping, which tells the reading to
    // give up.
    const Progress going = [stop](qint64) { return !stop->load(); };
    m_status->setText(QStringLiteral("正在读取目录……"));
    onWorker(m_background, [this, book, going]() -> std::function<void()> {
        Result<std::optional<TextBook::Chapter>> last = book->lastChapter(going);
        if (!last || !*last)
            return {};
        return [this, last = **last] {
            // The scan has already listed a chapter at or after this one, so adding it would show
            // the same place twice.
            if (!m_textChapters.isEmpty() && m_textChapters.last().start >= last.start)
                return;
            m_tailChapter = last;
            fillToc();
        };
    });
    QPointer<ReaderWindow> self(this);
    // Called on the worker with the list so far. A copy is posted to the window, which merges it
    // in addTextChapters.
    const TextBook::Found found = [self, stop](const QList<TextBook::Chapter> &soFar) {
        if (!stop->load())
            QMetaObject::invokeMethod(
                self.data(), [self, soFar] { self->addTextChapters(soFar); }, Qt::QueuedConnection);
    };
    onWorker(m_background, [this, book, going, found]() -> std::function<void()> {
        Result<TextBook::Scan> scan = book->scan(going, found);
        if (!scan)
            return [this, reason = scan.error()] { m_status->setText(reason); };
        return [this, scan = *scan] {
            m_status->setText(m_notice);
            // The scan settles the encoding. If it differs from the one used to show the page, the
            // page is read again so its text is decoded anew.
            const bool recode = scan.encoding != m_text->encoding();
            m_text->setEncoding(scan.encoding);
            m_textChapters = scan.chapters;
            // The scan's list is complete, so the separate end chapter is no longer needed.
            m_tailChapter.reset();
            fillToc();
            if (recode)
                showTextPage(m_place, false);
            Q_EMIT tocReady();
        };
    });
}

void ReaderWindow::fillToc()
{
    m_toc->clear();
    QList<QTreeWidgetItem *> parents;
    const auto add = [&](const QString &title, qint64 place, const QString &anchor, int depth) {
        // A depth is never more than one past the one before it. For depths 0 and then 2, the
        // second is cut to 1 and becomes a child of the first. `parents` keeps the last item at
        // each depth.
        depth = std::min<int>(depth, int(parents.size()));
        parents.resize(depth);
        auto *item = depth == 0 ? new QTreeWidgetItem(m_toc) : new QTreeWidgetItem(parents.last());
        item->setText(0, title);
        item->setData(0, PlaceRole, place);
        item->setData(0, AnchorRole, anchor);
        parents.append(item);
    };
    switch (m_kind) {
    case Kind::Pdf:
        for (const PdfBook::TocEntry &entry : m_pdf->toc())
            add(entry.title, entry.page, {}, entry.depth);
        break;
    case Kind::Epub:
        for (const EpubBook::TocEntry &entry : m_epub->toc())
            add(entry.title, entry.chapter, entry.anchor, entry.depth);
        break;
    case Kind::Text:
        for (const TextBook::Chapter &chapter : m_textChapters)
            add(chapter.title, chapter.start, {}, 0);
        if (m_tailChapter)
            add(m_tailChapter->title, m_tailChapter->start, {}, 0);
        break;
    }
    m_toc->expandAll();
}

void ReaderWindow::addTextChapters(const QList<TextBook::Chapter> &soFar)
{
    // Once the list reaches the end chapter's place, the end chapter is part of it and is no
    // longer kept apart.
    if (m_tailChapter && !soFar.isEmpty() && soFar.last().start >= m_tailChapter->start)
        m_tailChapter.reset(); // the scan has reached the end's chapter
    if (soFar.size() < m_textChapters.size() || !m_tailChapter) {
        // The scan started over in another encoding, or the end's chapter has gone: all anew.
        m_textChapters = soFar;
        fillToc();
        return;
    }
    // The new ones go before the end's chapter, which stays last.
    for (qsizetype i = m_textChapters.size(); i < soFar.size(); ++i) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, soFar.at(i).title);
        item->setData(0, PlaceRole, soFar.at(i).start);
        m_toc->insertTopLevelItem(m_toc->topLevelItemCount() - 1, item);
    }
    m_textChapters = soFar;
}

void ReaderWindow::fillBookmarks()
{
    m_bookmarks->clear();
    for (const reader::Bookmark &mark : reader::bookmarks(m_connection, m_account, m_attachment)) {
        // A bookmark is labelled by its place, and its note follows after two spaces.
        auto *item = new QListWidgetItem(
            mark.note.isEmpty() ? placeLabel(mark.place)
                                : QStringLiteral("%1  %2").arg(placeLabel(mark.place), mark.note),
            m_bookmarks);
        item->setData(PlaceRole, mark.place);
        item->setData(BookmarkRole, mark.id);
    }
}

void ReaderWindow::addBookmark()
{
    if (!m_ready)
        return;
    // A bookmark marks the current place. The note is trimmed and may be empty.
    reader::addBookmark(m_connection, m_account, m_attachment, m_place, m_note->text().trimmed());
    m_note->clear();
    fillBookmarks();
}

void ReaderWindow::removeBookmark()
{
    QListWidgetItem *item = m_bookmarks->currentItem();
    if (!item)
        return;
    // Deleted by its stored id, so two bookmarks at one place stay apart.
    reader::removeBookmark(m_connection, m_account, item->data(BookmarkRole).toLongLong());
    fillBookmarks();
}

QString ReaderWindow::placeLabel(qint64 place) const
{
    switch (m_kind) {
    case Kind::Pdf:
        return QStringLiteral("第 %1 页").arg(place + 1);
    case Kind::Epub:
        return QStringLiteral("第 %1 章").arg(place + 1);
    case Kind::Text:
        break;
    }
    // The size is never taken as less than 1, so an empty or missing book gives 0% rather than a
    // division by zero. Byte 2500 of 10000 shows "25.0%".
    const qint64 size = m_text ? std::max<qint64>(1, m_text->size()) : 1;
    return QStringLiteral("%1%").arg(QString::number(100.0 * double(place) / double(size), 'f', 1));
}

void ReaderWindow::updateIndicator()
{
    switch (m_kind) {
    case Kind::Pdf:
        m_indicator->setText(QStringLiteral(" / %1 页 ").arg(m_pdf->pageCount()));
        // Signals are blocked, so showing the current page in the box raises nothing from it.
        m_goTo->blockSignals(true);
        m_goTo->setValue(int(m_place) + 1);
        m_goTo->blockSignals(false);
        break;
    case Kind::Epub:
        m_indicator->setText(QStringLiteral(" 第 %1 / %2 章 ").arg(m_place + 1).arg(m_epub->chapterCount()));
        break;
    case Kind::Text:
        m_indicator->setText(QStringLiteral(" %1 ").arg(placeLabel(m_place)));
        break;
    }
}

void ReaderWindow::placeChanged()
{
    updateIndicator();
    m_saveTimer.start();
}

void ReaderWindow::savePlace()
{
    // Nothing is saved before the book has opened, so a failed opening leaves the stored position
    // as it was.
    if (m_ready)
        reader::savePosition(m_connection, m_account, m_attachment, m_place);
}

void ReaderWindow::closeEvent(QCloseEvent *event)
{
    // The timer is stopped and the place saved now, because the window is deleted after this.
    m_saveTimer.stop();
    runGuarded([this] { savePlace(); });
    QSettings store = settings();
    store.setValue(geometryKey, saveGeometry());
    // A collapsed panel has width 0. Its earlier width is kept so that it comes back open.
    if (m_side->width() > 0)
        store.setValue(panelKey, m_side->width());
    QWidget::closeEvent(event);
}

void ReaderWindow::goTo(qint64 place)
{
    if (!m_ready)
        return;
    switch (m_kind) {
    case Kind::Pdf:
        // Clamped to the book: -1 gives page 0, and 99 in a 10-page book gives page 9.
        requestPage(int(std::clamp<qint64>(place, 0, m_pdf->pageCount() - 1)));
        break;
    case Kind::Epub:
        showChapter(int(std::clamp<qint64>(place, 0, m_epub->chapterCount() - 1)), {}, false);
        break;
    case Kind::Text:
        // A byte place is passed on unchecked. The page TextBook returns sets the real start.
        showTextPage(place, false);
        break;
    }
}

void ReaderWindow::nextPage()
{
    if (!m_ready)
        return;
    switch (m_kind) {
    case Kind::Pdf:
        if (m_place + 1 < m_pdf->pageCount())
            requestPage(int(m_place) + 1);
        break;
    case Kind::Epub:
        if (m_place + 1 < m_epub->chapterCount())
            showChapter(int(m_place) + 1, {}, false);
        break;
    case Kind::Text:
        // The next text page starts where the shown one ends. At the end of the book nothing
        // happens.
        if (m_pageEnd < m_text->size())
            showTextPage(m_pageEnd, false);
        break;
    }
}

void ReaderWindow::previousPage()
{
    if (!m_ready)
        return;
    switch (m_kind) {
    case Kind::Pdf:
        if (m_place > 0)
            requestPage(int(m_place) - 1);
        break;
    case Kind::Epub:
        if (m_place > 0)
            showChapter(int(m_place) - 1, {}, true);
        break;
    case Kind::Text:
        // The start of the page before is not known from here, so it is worked out on the worker.
        // atEnd scrolls to the bottom, so reading backward goes on from the end of that page.
        if (m_place > m_text->firstByte()) {
            const std::shared_ptr<TextBook> book = m_text;
            const qint64 from = m_place;
            onWorker(m_pool, [this, book, from]() -> std::function<void()> {
                Result<qint64> start = book->previousStart(from);
                if (!start)
                    return [this, reason = start.error()] { m_status->setText(reason); };
                return [this, start = *start] { showTextPage(start, true); };
            });
        }
        break;
    }
}

void ReaderWindow::lastPage()
{
    if (!m_ready)
        return;
    switch (m_kind) {
    case Kind::Pdf:
        requestPage(m_pdf->pageCount() - 1);
        break;
    case Kind::Epub:
        showChapter(m_epub->chapterCount() - 1, {}, false);
        break;
    case Kind::Text: {
        const std::shared_ptr<TextBook> book = m_text;
        onWorker(m_pool, [this, book]() -> std::function<void()> {
            // The last page is the one before the end of the file.
            Result<qint64> start = book->previousStart(book->size());
            if (!start)
                return [this, reason = start.error()] { m_status->setText(reason); };
            return [this, start = *start] { showTextPage(start, false); };
        });
        break;
    }
    }
}

// PDF pages ---------------------------------------------------------------------------------

ReaderWindow::RenderSetup ReaderWindow::currentSetup() const
{
    // A copy of `m_setup` with the live viewport size and pixel ratio. Comparing it with `m_setup`
    // shows a resize or a move to another screen. The mode actions and zoom clear
    // `m_setup.viewport` so that it always differs afterwards.
    RenderSetup setup = m_setup;
    setup.viewport = m_pdfView->viewport()->size();
    setup.ratio = devicePixelRatioF();
    return setup;
}

void ReaderWindow::requestPage(int page)
{
    if (!m_pdf)
        return;
    const RenderSetup setup = currentSetup();
    // Pages drawn for another size, mode or ratio are dropped.
    if (setup != m_setup) {
        m_setup = setup;
        m_pages.clear();
    }
    // The view scrolls to the top only for another page, so a zoom or a resize keeps the scroll
    // position.
    const bool turned = page != m_place;
    m_place = page;
    m_wanted = page;
    placeChanged();
    if (turned)
        m_pdfView->verticalScrollBar()->setValue(0);
    // A page already drawn for this setup is shown at once without a job.
    if (m_pages.contains(page)) {
        paintPdfPage();
        return;
    }
    const std::shared_ptr<PdfBook> book = m_pdf;
    const auto render = [this, book, page, setup]() -> std::function<void()> {
        // Checked on the worker. Pages passed by quick turns are skipped, and the prefetched next
        // page still counts.
        if (m_wanted != page && m_ahead != page)
            return {}; // the reader has moved on
        const QSizeF points = book->pageSize(page);
        // A page Poppler cannot read stores an empty entry, which paintPdfPage shows as "这一页无法显示".
        if (points.isEmpty())
            return [this, page, setup] {
                if (setup == m_setup)
                    m_pages.insert(page, {});
                if (page == m_place)
                    paintPdfPage();
            };
        const int margin = 24;
        // In pixels per inch of the page: a viewport 824 wide leaves 800 after the margin, and a
        // page 612 points wide gives 72 × 800 / 612 ≈ 94.1. Fit-page takes the smaller of the
        // width and height values, and zoom takes 96 × zoom. All are multiplied by the pixel
        // ratio, and 50 is the least room allowed.
        const double widthDpi = 72.0 * std::max(50, setup.viewport.width() - margin) / points.width();
        const double pageDpi =
            std::min(widthDpi, 72.0 * std::max(50, setup.viewport.height() - margin) / points.height());
        const double dpi = (setup.mode == RenderSetup::FitWidth  ? widthDpi
                            : setup.mode == RenderSetup::FitPage ? pageDpi
                                                                 : 96.0 * setup.zoom) *
                           setup.ratio;
        Rendered rendered{book->render(page, dpi), points};
        // The ratio makes the label show the image at its logical size, sharp on high-density
        // screens.
        rendered.image.setDevicePixelRatio(setup.ratio);
        return [this, page, setup, rendered] {
            // A render made for an older setup is thrown away.
            if (setup != m_setup)
                return;
            m_pages.insert(page, rendered);
            // A few pages around the reader are kept; the rest go.
            for (auto it = m_pages.begin(); it != m_pages.end();)
                it = std::abs(it.key() - int(m_place)) > 2 ? m_pages.erase(it) : std::next(it);
            if (page == m_place)
                paintPdfPage();
        };
    };
    onWorker(m_pool, render);
}

void ReaderWindow::prefetch()
{
    const int next = int(m_place) + 1;
    if (!m_pdf || next >= m_pdf->pageCount() || m_pages.contains(next))
        return;
    // `m_ahead` keeps this page wanted, so its render job does not give up although the reader is
    // not on it.
    m_ahead = next;
    const std::shared_ptr<PdfBook> book = m_pdf;
    const RenderSetup setup = m_setup;
    onWorker(m_pool, [this, book, next, setup]() -> std::function<void()> {
        if (m_ahead != next)
            return {};
        const QSizeF points = book->pageSize(next);
        if (points.isEmpty())
            return {};
        const int margin = 24;
        const double widthDpi = 72.0 * std::max(50, setup.viewport.width() - margin) / points.width();
        const double pageDpi =
            std::min(widthDpi, 72.0 * std::max(50, setup.viewport.height() - margin) / points.height());
        const double dpi = (setup.mode == RenderSetup::FitWidth  ? widthDpi
                            : setup.mode == RenderSetup::FitPage ? pageDpi
                                                                 : 96.0 * setup.zoom) *
                           setup.ratio;
        Rendered rendered{book->render(next, dpi), points};
        rendered.image.setDevicePixelRatio(setup.ratio);
        return [this, next, setup, rendered] {
            // Cached only when it still fits the setup and lies near the reader. It is painted if
            // the reader turned to it meanwhile.
            if (setup == m_setup && std::abs(next - int(m_place)) <= 2)
                m_pages.insert(next, rendered);
            if (next == m_place)
                paintPdfPage();
        };
    });
}

void ReaderWindow::paintPdfPage()
{
    // A page missing from the cache gives an empty Rendered, which has a null image.
    const Rendered rendered = m_pages.value(int(m_place));
    if (rendered.image.isNull()) {
        m_pdfLabel->setText(QStringLiteral("这一页无法显示"));
        m_pdfLabel->adjustSize();
        Q_EMIT placeShown(m_place);
        return;
    }
    // Converted so that inverting and painting work on a known format. Inverting gives the night
    // look on the page itself.
    QImage page = rendered.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_night)
        page.invertPixels(); // a dark page with light print
    // Hits are drawn only while the find box still holds the words they were found for.
    const QList<QRectF> hits = m_hitsFor == m_find->text() ? m_hits.value(int(m_place)) : QList<QRectF>();
    m_hitCount = int(hits.size());
    if (!hits.isEmpty() && !rendered.points.isEmpty()) {
        QPainter painter(&page);
        // Logical pixels per point: an image 800 pixels wide for a page of 612 points gives about
        // 1.31, and the hit rectangles in points are scaled by it.
        const double scale = page.width() / page.devicePixelRatio() / rendered.points.width();
        for (const QRectF &hit : hits)
            painter.fillRect(QRectF(hit.topLeft() * scale, hit.size() * scale), QColor(255, 200, 0, 110));
    }
    m_pdfLabel->setPixmap(QPixmap::fromImage(page));
    m_pdfLabel->adjustSize();
    Q_EMIT placeShown(m_place);
    // Each page shown starts the render of the next one.
    prefetch();
}

QImage ReaderWindow::shownPage() const { return m_pdfLabel->pixmap().toImage(); }

void ReaderWindow::zoomBy(double factor)
{
    if (!m_ready)
        return;
    if (m_kind != Kind::Pdf) {
        // Text grows or shrinks by 15% per step, whatever the factor. 15 points times 1.15 is
        // 17.25, which rounds to 17. The size stays within 8 to 48.
        m_fontSize = std::clamp(int(std::lround(m_fontSize * (factor > 1 ? 1.15 : 1 / 1.15))), 8, 48);
        QFont font = m_textView->font();
        font.setPointSize(m_fontSize);
        m_textView->setFont(font);
        m_textView->document()->setDefaultFont(font);
        return;
    }
    const Rendered shown = m_pages.value(int(m_place));
    // Leaving a fit mode, the zoom is taken from the image shown, so the first step goes on from
    // the present size. An 800-pixel image of a 612-point page (816 pixels at 96 dpi) gives a zoom
    // of about 0.98, and then times 1.2.
    if (m_setup.mode != RenderSetup::Zoom && !shown.image.isNull() && !shown.points.isEmpty())
        m_setup.zoom =
            shown.image.width() / shown.image.devicePixelRatio() / (shown.points.width() * 96.0 / 72.0);
    m_setup.mode = RenderSetup::Zoom;
    // Zoom stays between a tenth and eight times the page at 96 dpi.
    m_setup.zoom = std::clamp(m_setup.zoom * factor, 0.1, 8.0);
    // Clearing the viewport makes requestPage see a new setup and render again.
    m_setup.viewport = {};
    requestPage(int(m_place));
}

void ReaderWindow::setNight(bool night)
{
    m_night = night;
    m_nightAction->setChecked(night);
    if (m_kind == Kind::Pdf) {
        m_pdfView->setStyleSheet(night ? QStringLiteral("QScrollArea { background: #202020; }") : QString());
        // A cached page is painted again, now inverted or back to normal. Otherwise the next
        // render takes up `m_night`.
        if (m_ready && m_pages.contains(int(m_place)))
            paintPdfPage();
        return;
    }
    m_textView->setStyleSheet(night ? QStringLiteral("QTextBrowser { background: #1e1e1e; color: #d8d8d8; }")
                                    : QString());
}

// Text formats ------------------------------------------------------------------------------

void ReaderWindow::showTextPage(qint64 start, bool atEnd)
{
    const std::shared_ptr<TextBook> book = m_text;
    onWorker(m_pool, [this, book, start, atEnd]() -> std::function<void()> {
        // Read on the page worker, so a slow file does not hold up the window.
        Result<TextBook::Page> page = book->page(start);
        if (!page)
            return [this, reason = page.error()] { m_status->setText(reason); };
        return [this, page = *page, atEnd] {
            // The page's real start becomes the place, which may differ from the one asked for.
            m_place = page.start;
            m_pageEnd = page.end;
            m_textView->setPlainText(page.text);
            // At the end when paging backward, else at the top.
            m_textView->verticalScrollBar()->setValue(atEnd ? m_textView->verticalScrollBar()->maximum() : 0);
            highlightText();
            placeChanged();
            Q_EMIT placeShown(m_place);
        };
    });
}

void ReaderWindow::showChapter(int chapter, const QString &anchor, bool atEnd)
{
    const std::shared_ptr<EpubBook> book = m_epub;
    onWorker(m_pool, [this, book, chapter, anchor, atEnd]() -> std::function<void()> {
        Result<EpubBook::Chapter> read = book->chapter(chapter);
        if (!read)
            return [this, chapter, reason = read.error()] {
                // A chapter that fails still becomes the place and shows its reason, so paging can
                // go past it.
                m_place = chapter;
                m_textView->setPlainText(QStringLiteral("这一章无法显示：%1").arg(reason));
                placeChanged();
                Q_EMIT placeShown(m_place);
            };
        return [this, chapter, anchor, atEnd, read = *read] {
            m_place = chapter;
            QTextDocument *document = m_textView->document();
            document->clear();
            for (auto it = read.pictures.cbegin(); it != read.pictures.cend(); ++it)
                document->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
            m_textView->setHtml(read.html);
            for (auto it = read.pictures.cbegin(); it != read.pictures.cend(); ++it)
                document->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
            QFont font = m_textView->font();
            // The document's default font is set from the view's present size, so a zoom set
            // earlier applies to the new chapter.
            document->setDefaultFont(font);
            if (!anchor.isEmpty())
                m_textView->scrollToAnchor(anchor);
            else
                m_textView->verticalScrollBar()->setValue(atEnd ? m_textView->verticalScrollBar()->maximum()
                                                                : 0);
            highlightText();
            placeChanged();
            Q_EMIT placeShown(m_place);
        };
    });
}

QString ReaderWindow::shownText() const { return m_textView->toPlainText(); }

void ReaderWindow::highlightText()
{
    QList<QTextEdit::ExtraSelection> marks;
    const QString needle = m_find->text();
    if (!needle.isEmpty()) {
        QTextCharFormat look;
        look.setBackground(QColor(255, 200, 0, 160));
        // Each search starts after the previous hit. QTextDocument::find without flags ignores
        // letter case, as PdfBook::hits does.
        for (QTextCursor at = m_textView->document()->find(needle); !at.isNull();
             at = m_textView->document()->find(needle, at))
            marks.append({at, look});
    }
    // The count is only for the page or chapter shown.
    m_hitCount = int(marks.size());
    m_textView->setExtraSelections(marks);
}

void ReaderWindow::findNext()
{
    const QString needle = m_find->text();
    if (!m_ready || needle.isEmpty())
        return;
    if (m_kind == Kind::Pdf) {
        const std::shared_ptr<PdfBook> book = m_pdf;
        // Pressing find again for the same words on a page that has hits moves on: with hits shown
        // on page 4, the search starts at 5.
        const bool again = m_hitsFor == needle && !m_hits.value(int(m_place)).isEmpty();
        const int from = int(m_place) + (again ? 1 : 0);
        const std::shared_ptr<std::atomic<bool>> stop = m_stop;
        m_status->setText(QStringLiteral("正在查找……"));
        onWorker(m_background, [this, book, from, needle, stop]() -> std::function<void()> {
            const int count = book->pageCount();
            for (int n = 0; n < count && !stop->load(); ++n) {
                // The search wraps past the last page: from 5 in a 10-page book it looks at 5 to 9
                // and then 0 to 4. From the last page plus one, the search starts at 0.
                const int page = (from + n) % count;
                const QList<QRectF> hits = book->hits(page, needle);
                if (!hits.isEmpty())
                    return [this, page, hits, needle] {
                        m_status->setText(QString());
                        m_hitsFor = needle;
                        // Only the hits of the page found are kept.
                        m_hits.clear();
                        m_hits.insert(page, hits);
                        // The page already shown is painted again with the hits. Any other page is
                        // asked for and is painted when it arrives.
                        if (page == m_place && m_pages.contains(page))
                            paintPdfPage();
                        else
                            requestPage(page);
                        Q_EMIT findDone(true);
                    };
            }
            return [this, needle] {
                m_status->setText(QStringLiteral("没有找到“%1”").arg(needle));
                Q_EMIT findDone(false);
            };
        });
        return;
    }
    findInText(needle);
}

void ReaderWindow::findInText(const QString &needle)
{
    // First the page shown, from the cursor on; then the rest of the book on the worker.
    highlightText();
    // QTextBrowser::find looks from the cursor to the end of the page shown. A hit there selects
    // it, and nothing else runs.
    if (m_textView->find(needle)) {
        Q_EMIT findDone(true);
        return;
    }
    m_status->setText(QStringLiteral("正在查找……"));
    // Runs once the page with the hit is shown, and selects the first hit on that page.
    const auto shownAndFound = [this, needle](bool found) {
        m_status->setText(found ? QString() : QStringLiteral("没有找到“%1”").arg(needle));
        if (found) {
            m_textView->moveCursor(QTextCursor::Start);
            m_textView->find(needle);
        }
        Q_EMIT findDone(found);
    };
    if (m_kind == Kind::Epub) {
        const std::shared_ptr<EpubBook> book = m_epub;
        const int from = int(m_place) + 1;
        onWorker(m_background, [this, book, from, needle, shownAndFound]() -> std::function<void()> {
            Result<std::optional<int>> hit = book->find(needle, from);
            // Nothing after the current chapter: the search starts again from chapter 0, which
            // takes in the chapters before the current one and the current one again.
            if (hit && !*hit && from > 0)
                hit = book->find(needle, 0);
            if (!hit || !*hit)
                return [shownAndFound] { shownAndFound(false); };
            return [this, chapter = **hit, shownAndFound] {
                // A one-shot connection made by hand: the heap connection is cut and deleted in
                // its own slot the first time a place is shown.
                QMetaObject::Connection *once = new QMetaObject::Connection;
                *once = connect(this, &ReaderWindow::placeShown, this, [once, shownAndFound] {
                    disconnect(*once);
                    delete once;
                    shownAndFound(true);
                });
                showChapter(chapter, {}, false);
            };
        });
        return;
    }
    const std::shared_ptr<TextBook> book = m_text;
    // The search starts at the end of the page shown and then wraps to the first byte, like the
    // EPUB search.
    const qint64 from = m_pageEnd;
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    onWorker(m_background, [this, book, from, needle, stop, shownAndFound]() -> std::function<void()> {
        const Progress going = [stop](qint64) { return !stop->load(); };
        Result<std::optional<qint64>> hit = book->find(needle, from, going);
        if (hit && !*hit && from > book->firstByte())
            hit = book->find(needle, book->firstByte(), going);
        if (!hit || !*hit)
            return [shownAndFound] { shownAndFound(false); };
        return [this, start = **hit, shownAndFound] {
            QMetaObject::Connection *once = new QMetaObject::Connection;
            *once = connect(this, &ReaderWindow::placeShown, this, [once, shownAndFound] {
                disconnect(*once);
                delete once;
                shownAndFound(true);
            });
            showTextPage(start, false);
        };
    });
}

// Keys and the wheel ------------------------------------------------------------------------

bool ReaderWindow::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Keys with Ctrl or Alt are left to the shortcuts, such as zoom.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    QScrollBar *bar = m_kind == Kind::Pdf ? m_pdfView->verticalScrollBar() : m_textView->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    const bool atTop = bar->value() <= bar->minimum();
    switch (key) {
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        // A PDF page turns at once. Text scrolls a screen at a time and turns only at the bottom.
        if (m_kind == Kind::Pdf || atBottom)
            nextPage();
        else
            bar->setValue(bar->value() + bar->pageStep());
        return true;
    case Qt::Key_PageUp:
        if (m_kind == Kind::Pdf || atTop)
            previousPage();
        else
            bar->setValue(bar->value() - bar->pageStep());
        return true;
    case Qt::Key_Right:
        nextPage();
        return true;
    case Qt::Key_Left:
        previousPage();
        return true;
    case Qt::Key_Down:
        // The arrows scroll a line and turn the page only at an edge. At the bottom, Down goes on
        // to the next page.
        if (atBottom)
            nextPage();
        else
            bar->setValue(bar->value() + bar->singleStep());
        return true;
    case Qt::Key_Up:
        if (atTop)
            previousPage();
        else
            bar->setValue(bar->value() - bar->singleStep());
        return true;
    case Qt::Key_Home:
        goTo(m_kind == Kind::Text ? m_text->firstByte() : 0);
        return true;
    case Qt::Key_End:
        lastPage();
        return true;
    default:
        return false;
    }
}

bool ReaderWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        bool handled = false;
        // Keys that handleKey takes are eaten, and all others go on to the view.
        runGuarded([&] { handled = handleKey(key->key(), key->modifiers()); });
        if (handled)
            return true;
    } else if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Ctrl with the wheel zooms. The event is eaten even with no vertical delta, so the view
        // does not scroll.
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int steps = wheel->angleDelta().y();
            if (steps != 0)
                runGuarded([&] { zoomBy(steps > 0 ? 1.2 : 1 / 1.2); });
            return true;
        }
    } else if (event->type() == QEvent::Resize && watched == m_pdfView->viewport()) {
        m_resizeTimer.start();
    }
    return QWidget::eventFilter(watched, event);
}
