#include "attachments/AttachmentStrip.h"
#include "attachments/FileDropTarget.h"
#include "ebooks/EbookInspect.h"
#include "ebooks/FullTextIndex.h"
#include "ebooks/FullTextIndexer.h"
#include "platform/BlobStream.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Dialogs.h"
#include "platform/FDQuery.h"
#include "platform/Guard.h"
#include "platform/IconFile.h"
#include "platform/JobProgress.h"
#include "platform/Shell.h"
#include "reader/ReaderWindow.h"
#include "widgets/GradientPanel.h"
#include "widgets/JobProgressWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace {

// Geometry of entry i of the strip: 60 pixels apart, picture above its caption.
constexpr int EntryPitch = 60;
constexpr int EntryLeft = 5;
const QRect ImageBox(0, 5, 40, 50);
const QRect CaptionBox(0, 65, 50, 20);
constexpr int StripHeight = 86; // the captions' bottom and a pixel to spare

const char *const IdProperty = "attachmentId";

// A picture or caption of the strip. The picture reports a press on mouse-down, the caption on
// mouse-up; both report a press before their context menu opens, so the menu acts on this entry.
class StripEntry : public QLabel {
public:
    enum class Kind { Picture, Caption };
    StripEntry(Kind kind, QWidget *parent) : QLabel(parent), m_kind(kind)
    {
        setContextMenuPolicy(Qt::CustomContextMenu);
    }
    std::function<void(StripEntry *)> pressed;
    std::function<void(StripEntry *)> clicked;
    std::function<QString()> tip; // asked when the tooltip is about to show, so it is current

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && tip)
            setToolTip(tip());
        return QLabel::event(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_leftDown = event->button() == Qt::LeftButton;
        if (m_kind == Kind::Picture && pressed)
            pressed(this);
        event->accept();
    }
    // The second press of a double-click is no second click: the entry opens once.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        m_leftDown = false;
        if (m_kind == Kind::Picture && pressed)
            pressed(this);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool click =
            m_leftDown && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        m_leftDown = false;
        if (m_kind == Kind::Caption && pressed)
            pressed(this);
        event->accept();
        if (click && clicked)
            clicked(this);
    }

private:
    Kind m_kind;
    bool m_leftDown = false;
};

QStringList pictureSuffixes()
{
    QStringList suffixes;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        suffixes << QString::fromLatin1(format).toLower();
    suffixes.removeDuplicates();
    return suffixes;
}

// The picture dialog's filter: every format this build can read, in both letter cases.
QString pictureFilter()
{
    QStringList patterns;
    for (const QString &suffix : pictureSuffixes())
        patterns << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
    return QStringLiteral("图片文件 (%1)").arg(patterns.join(u' '));
}

// What the picture dialog would have offered: a file of a picture format, by its name.
bool isPictureFile(const QString &path)
{
    return pictureSuffixes().contains(QFileInfo(path).suffix().toLower());
}

// The tooltip of a strip entry: the whole name, the type and the size.
QString entryTip(const AttachmentStore::Entry &entry)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    return QStringLiteral("%1\n类型：%2\n大小：%3")
        .arg(entry.filename, entry.leixing.trimmed(),
             chinese.formattedDataSize(entry.size, 1, QLocale::DataSizeTraditionalFormat));
}

// The tooltip with what the full-text index says of the file: a file whose text a limit cut short
// (a huge or hostile book) is found by the words read before the cut only.
QString entryTipWithIndex(FDConnection &connection, const AttachmentStore::Entry &entry)
{
    QString tip = entryTip(entry);
    runGuarded([&] {
        const QString cut = ebooks::FullTextIndex(connection, true).cutReason(entry.id);
        if (!cut.isEmpty())
            tip += QStringLiteral("\n全文索引不完整：%1").arg(cut);
    });
    return tip;
}

// What the user reads after a batch: the plain confirmation only when every file went in.
QString batchReport(const AttachmentStore::BatchResult &batch, int chosen)
{
    if (batch.allStored())
        return QStringLiteral("附件已经添加！");
    const int failed = int(batch.failures().size());
    const int stored = int(batch.files.size()) - failed;
    QStringList lines;
    if (batch.cancelled)
        lines << QStringLiteral("已取消添加附件。");
    lines << QStringLiteral("已添加 %1 个附件，共选择 %2 个文件。").arg(stored).arg(chosen);
    if (failed > 0)
        lines << QStringLiteral("以下文件没有添加：") << batch.failureReport();
    const int skipped = chosen - int(batch.files.size());
    if (skipped > 0)
        lines << QStringLiteral("因取消而没有处理的文件：%1 个。").arg(skipped);
    return lines.join(u'\n');
}

} // namespace

AttachmentStrip::AttachmentStrip(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ScrollBox1"));
    // 962 pixels wide at the design size; it follows the window's width and scrolls sideways.
    setFixedHeight(106);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus); // a click on an entry selects it for the keys
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

    // Entries at fixed places on a gradient that fills the box; it scrolls sideways only. While the
    // book has no attachments the box stays transparent over what lies beneath it.
    auto *content = new GradientPanel(nullptr, QColor(0xe4, 0xec, 0xf8), QColor(0xb8, 0xcd, 0xeb));
    content->setObjectName(QStringLiteral("attachmentStrip"));
    content->setMinimumSize(0, StripHeight);
    setWidget(content);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->hide();
}

void AttachmentStrip::connectTo(const PageContext &context, Wiring wiring)
{
    m_context.emplace(context);
    m_wiring = std::move(wiring);

    const std::pair<QAction *, void (AttachmentStrip::*)()> commands[] = {
        {m_wiring.addfu, &AttachmentStrip::addfuExecute},
        {m_wiring.fuadd, &AttachmentStrip::fuaddExecute},
        {m_wiring.fudel, &AttachmentStrip::fudelExecute},
        {m_wiring.fuedit, &AttachmentStrip::fueditExecute},
    };
    // The handler is captured through a copy: clang before 16 cannot capture a structured binding.
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this, guarded([this, run = handler] { (this->*run)(); }));

    // Files dragged onto the book page or the strip are attached as 添加附件 attaches them. A drag
    // is taken only while 添加附件 may run, and with "仅图片" ticked only pictures, as the dialog offers.
    const auto accepts = [this](const QStringList &paths) {
        return m_wiring.addfu->isEnabled() &&
               (!m_wiring.choices.picturesOnly() || std::all_of(paths.cbegin(), paths.cend(), isPictureFile));
    };
    const auto dropped = [this](const QStringList &paths) {
        runGuarded([this, paths] { dropFilesOnBook(paths); });
    };
    for (QWidget *target : {m_wiring.bookPage, static_cast<QWidget *>(this)})
        new FileDropTarget(target, accepts, dropped);
}

void AttachmentStrip::setReader(std::function<void(qint64)> read, std::function<bool()> readOnOpen)
{
    m_read = std::move(read);
    m_readOnOpen = std::move(readOnOpen);
}

void AttachmentStrip::yueduExecute()
{
    m_context->requireRight("yuedu");
    bool numeric = false;
    const qint64 id = ddd.toLongLong(&numeric);
    if (!numeric) {
        Dialogs::showMessage(QStringLiteral("请先在附件栏中选择要阅读的附件"));
        return;
    }
    if (m_read)
        m_read(id);
}

void AttachmentStrip::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !ddd.isEmpty()) {
        runGuarded([this] { yueduExecute(); });
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void AttachmentStrip::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // The child that reads covers starts now, while nothing waits for it: the first PDF or EPUB
    // attached then costs its cover only, not the start of a process.
    ebooks::startInspecting();
}

BlobStream::Progress AttachmentStrip::reportTo(JobProgress &progress)
{
    return [this, &progress](qint64 done) {
        progress.setDone(done);
        Q_EMIT chunkDone(done);
        return !progress.cancelled();
    };
}

void AttachmentStrip::cancelJob()
{
    if (m_job)
        m_job->cancel();
}

bool AttachmentStrip::refuseWithoutBook() const
{
    if (m_wiring.currentBook() >= 1)
        return false;
    Dialogs::showMessage(QStringLiteral("还没有选择图书"));
    return true;
}

void AttachmentStrip::xianshi()
{
    // The old entries go once control is back in the event loop: the click being handled may be theirs.
    for (QList<QLabel *> *entries : {&LabelM, &ImageM})
        for (QLabel *old : std::exchange(*entries, {})) {
            old->hide();
            old->deleteLater();
        }
    QWidget *content = widget();
    const QList<AttachmentStore::Entry> entries =
        AttachmentStore::listAttachments(m_context->connection, m_wiring.currentBook());

    for (int i = 0; i < entries.size(); ++i) {
        const AttachmentStore::Entry &entry = entries.at(i);
        const QString id = QString::number(entry.id);
        const int left = EntryPitch * i + EntryLeft;
        auto makeEntry = [&](StripEntry::Kind kind, const QRect &box) {
            auto *control = new StripEntry(kind, content);
            control->setGeometry(box.translated(left, 0));
            control->setProperty(IdProperty, id);
            control->pressed = [this](StripEntry *e) { runGuarded([this, e] { DownClick(e); }); };
            control->clicked = [this](StripEntry *e) { runGuarded([this, e] { imaClick(e); }); };
            control->tip = [this, entry] { return entryTipWithIndex(m_context->connection, entry); };
            connect(control, &QWidget::customContextMenuRequested, this, [this, control](const QPoint &pos) {
                DownClick(control);
                m_wiring.entryMenu->popup(control->mapToGlobal(pos));
            });
            control->show();
            return control;
        };

        // One line, shortened in the middle so that both the start of the name and its type show.
        auto *caption = makeEntry(StripEntry::Kind::Caption, CaptionBox);
        caption->setTextFormat(Qt::PlainText);
        caption->setWordWrap(false);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        caption->setText(
            caption->fontMetrics().elidedText(entry.filename, Qt::ElideMiddle, CaptionBox.width()));
        caption->setToolTip(entryTip(entry));
        LabelM.append(caption);

        auto *picture = makeEntry(StripEntry::Kind::Picture, ImageBox);
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop); // own size from the corner, clipped
        const Result<QImage> preview = AttachmentStore::previewImage(entry);
        // One whose preview cannot be read is still there to open or delete.
        picture->setPixmap(QPixmap::fromImage(preview ? *preview : IconFile::fallbackIcon()));
        picture->setToolTip(entryTip(entry));
        ImageM.append(picture);
    }
    content->setMinimumWidth(int(entries.size()) * EntryPitch);
    content->setVisible(!entries.isEmpty());
    horizontalScrollBar()->setValue(0);
}

void AttachmentStrip::DownClick(QLabel *sender) { ddd = sender->property(IdProperty).toString(); }

void AttachmentStrip::imaClick(QLabel *sender)
{
    bool numeric = false;
    const qint64 id = sender->property(IdProperty).toString().toLongLong(&numeric);
    if (!numeric)
        return;
    FDConnection &connection = m_context->connection;
    const std::optional<AttachmentStore::Entry> entry = AttachmentStore::findAttachment(connection, id);
    const std::optional<AttachmentStore::Content> content =
        entry && entry->isPicture() ? AttachmentStore::readAttachment(connection, id) : std::nullopt;
    if (!entry || (entry->isPicture() && !content)) {
        Dialogs::showMessage(QStringLiteral("这个附件已经不存在了"));
        xianshi();
        return;
    }
    if (!content) {
        if (m_read && m_readOnOpen && m_readOnOpen() && ReaderWindow::reads(entry->filename))
            m_read(id);
        else
            openFile(*entry);
        return;
    }
    // A picture, stored at the size chosen when it was added: shown in the viewer.
    const Result<QImage> picture = AttachmentStore::pictureImage(content->fujian);
    if (!picture)
        throw DataError(QStringLiteral("附件“%1”无法显示：%2").arg(content->filename, picture.error()));
    m_wiring.showPicture(*picture, content->filename);
}

bool AttachmentStrip::unchangedCopy(const AttachmentStore::Entry &entry) const
{
    const auto copy = m_copies.constFind(entry.id);
    if (copy == m_copies.cend() || copy->filename != entry.filename || copy->size != entry.size)
        return false;
    const QFileInfo file(copy->path);
    return file.isFile() && !file.isSymLink() && file.size() == copy->size &&
           file.lastModified() == copy->modified;
}

// Other files go to the scratch folder (owner-only, removed at the end) under a name that cannot
// leave it, in chunks on a thread of their own, then to the desktop. A copy handed out before is
// never deleted or rewritten, for its program may still be reading it: while it is unchanged it is
// handed out again, otherwise the new copy takes a free name beside it.
void AttachmentStrip::openFile(const AttachmentStore::Entry &entry)
{
    if (unchangedCopy(entry)) {
        handToDesktop(m_copies.value(entry.id).path, entry.filename);
        return;
    }
    const QString target = m_wiring.createScratchFile(AttachmentStore::scratchFileName(entry.filename));
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        QFile::remove(target);
        throw DataError(QStringLiteral("无法写入临时文件“%1”：%2").arg(target, file.errorString()));
    }
    FDConnection &connection = m_context->connection;
    std::optional<Result<qint64>> written;
    JobProgress progress;
    progress.setTotal(entry.size);
    m_job = &progress;
    const auto forget = qScopeGuard([this] { m_job = nullptr; });
    maintenance::runWithProgress(
        window(), Dialogs::applicationTitle(), QStringLiteral("正在打开附件：%1").arg(entry.filename),
        progress, true,
        [&] { written = AttachmentStore::exportAttachment(connection, entry.id, file, reportTo(progress)); });
    file.close();
    if (!written->ok()) {
        QFile::remove(target); // never a partial copy left behind
        if (written->cancelled())
            return;
        throw DataError(QStringLiteral("附件“%1”无法打开：%2").arg(entry.filename, written->error()));
    }
    const QFileInfo copy(target);
    m_copies.insert(entry.id, Copy{target, entry.filename, copy.size(), copy.lastModified()});
    handToDesktop(target, entry.filename);
}

void AttachmentStrip::handToDesktop(const QString &copy, const QString &fileName)
{
    const QPointer<AttachmentStrip> strip(this);
    Shell::openFile(copy, [strip, copy, fileName] {
        if (strip)
            Dialogs::showMessage(QStringLiteral("系统中没有可以打开“%1”这类文件的程序，附件没有打开。\n"
                                                "它的副本在：%2")
                                     .arg(fileName, QDir::toNativeSeparators(copy)));
    });
}

void AttachmentStrip::addfuExecute()
{
    m_context->requireRight("addfu");
    if (refuseWithoutBook())
        return;
    attachFiles(m_wiring.choices.picturesOnly()
                    ? Dialogs::openFileNames(QStringLiteral("选择图片"), pictureFilter())
                    : Dialogs::openFileNames(QStringLiteral("选择附件"), QString()));
}

void AttachmentStrip::dropFilesOnBook(const QStringList &files)
{
    m_context->requireRight("addfu");
    if (refuseWithoutBook())
        return;
    attachFiles(files);
}

void AttachmentStrip::attachFiles(const QStringList &files)
{
    const int book = m_wiring.currentBook();
    AttachmentStore::BatchResult batch;
    if (!files.isEmpty()) {
        // Made ready here: the icon of a file's type may only be asked on this thread, and the size
        // texts count as they stand now. The files are stored on the job's thread of its own.
        const QList<Result<AttachmentStore::PendingFile>> prepared = AttachmentStore::prepareFiles(
            files, m_wiring.choices.widthText(), m_wiring.choices.heightText(), book, &Shell::fileTypeIcon);
        FDConnection &connection = m_context->connection;
        JobProgress progress;
        m_job = &progress;
        const auto forget = qScopeGuard([this] { m_job = nullptr; });
        const auto starting = [this, &progress](int index, int count, const QString &path) {
            Q_EMIT fileStarting(index, count);
            if (progress.cancelled())
                return false;
            const QString name = AttachmentStore::fileNameOf(path);
            progress.setLabel(
                count > 1 ? QStringLiteral("正在添加附件 %1 / %2：%3").arg(index + 1).arg(count).arg(name)
                          : QStringLiteral("正在添加附件：%1").arg(name));
            progress.setDone(0);
            progress.setTotal(QFileInfo(path).size());
            return true;
        };
        maintenance::runWithProgress(window(), Dialogs::applicationTitle(), QString(), progress, true, [&] {
            batch = AttachmentStore::storeFiles(connection, files, prepared, starting, reportTo(progress));
        });
    }
    xianshi();
    if (files.isEmpty())
        return;
    // What went in gives its book's empty details and is read into the full-text index.
    QStringList stored;
    for (const AttachmentStore::FileOutcome &file : batch.files)
        if (file.stored)
            stored << file.filePath;
    if (!stored.isEmpty()) {
        Q_EMIT filesStored(book, stored);
        ebooks::FullTextIndexer::of(window(), m_context->connection)->schedule();
    }
    if (batch.allStored())
        Dialogs::showMessage(batchReport(batch, int(files.size())));
    else
        Dialogs::messageBox(batchReport(batch, int(files.size())), Dialogs::applicationTitle(),
                            Dialogs::Icon::Warning);
    if (!batch.alreadyStored.isEmpty()) {
        QStringList lines;
        for (const AttachmentStore::AlreadyStored &copy : batch.alreadyStored)
            lines << QStringLiteral("“%1”已经保存在图书“%2”（图书编号：%3）中")
                         .arg(copy.fileName, copy.bookTitle, copy.bookNumber);
        Dialogs::messageBox(QStringLiteral("目录中已经有内容相同的文件（仍然添加了）：\n") +
                                lines.join(u'\n'),
                            Dialogs::applicationTitle(), Dialogs::Icon::Warning);
    }
}

void AttachmentStrip::fuaddExecute()
{
    m_context->requireRight("fuadd");
    if (refuseWithoutBook())
        return;
    xianshi();
    m_wiring.addfu->trigger();
}

void AttachmentStrip::fudelExecute()
{
    m_context->requireRight("fudel");
    if (refuseWithoutBook())
        return;
    bool numeric = false;
    const qint64 id = ddd.toLongLong(&numeric);
    if (numeric)
        AttachmentStore::deleteAttachment(m_context->connection, id);
    ddd.clear(); // that entry is gone
    xianshi();
}

void AttachmentStrip::fueditExecute()
{
    for (const char *part : {"fuedit", "fudel", "addfu"}) // a replacement deletes, then adds
        m_context->requireRight(part);
    if (refuseWithoutBook())
        return;
    fudelExecute();
    m_wiring.addfu->trigger();
}

void AttachmentStrip::followBookGrids(const QList<DBGridEh *> &grids, FDQuery *list,
                                      std::function<void(int)> makeCurrent)
{
    m_bookList = list;
    m_makeCurrent = std::move(makeCurrent);
    for (DBGridEh *grid : grids)
        connect(grid, &DBGridEh::cellClick, this, guarded([this] { DBGridEh1CellClick(); }));
}

// The grids show the one list, whose current row is the clicked one; column 0 is the key.
void AttachmentStrip::DBGridEh1CellClick()
{
    if (!m_bookList || !m_bookList->Active() || m_bookList->Eof())
        return;
    m_makeCurrent(int(m_bookList->Fields(0).AsInteger()));
    xianshi();
}
