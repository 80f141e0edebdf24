#pragma once
#include "attachments/AttachmentChoices.h"
#include "attachments/AttachmentStore.h"
#include "platform/PageContext.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class DBGridEh;
class FDQuery;
class JobProgress;
class QAction;
class QLabel;
class QMenu;

// The strip of the current book's attachments under the pages (ScrollBox1): one picture and one
// caption per attachment, 60 pixels apart, and the attachment commands 添加附件, 附件新增,
// 附件删除 and 附件修改. A click opens an attachment, a right click offers its menu, and files
// dragged onto the strip or the book page are attached.
class AttachmentStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit AttachmentStrip(QWidget *parent = nullptr);

    // What the strip works with besides the program's context, from the window and the book page.
    struct Wiring {
        std::function<int()> currentBook;        // key of the current book, 0 when none
        QAction *addfu, *fuadd, *fudel, *fuedit; // the commands it runs
        QMenu *entryMenu;                        // an entry's menu
        QWidget *bookPage;                       // where files may be dropped too
        AttachmentChoices choices;               // the size pictures are stored at, "仅图片"
        std::function<QString(const QString &name)> createScratchFile; // an empty private file, its path
        std::function<void(const QImage &picture, const QString &name)> showPicture; // the viewer
    };
    void connectTo(const PageContext &context, Wiring wiring);
    // The reader: `read` opens a stored file in it; `readOnOpen` says whether opening an entry
    // reads it there (for the files the reader takes) rather than handing it to the desktop.
    void setReader(std::function<void(qint64 attachment)> read, std::function<bool()> readOnOpen);
    void yueduExecute(); // 阅读: the entry last pressed, in the reader

    QList<QLabel *> ImageM; // pictures of the strip
    QList<QLabel *> LabelM; // captions of the strip
    QString ddd;            // key, as text, of the entry last pressed

    void xianshi(); // rebuilds the strip of the current book
    void addfuExecute();
    void fuaddExecute();
    void fudelExecute();
    void fueditExecute();
    void attachFiles(const QStringList &files); // the batch of 添加附件, after its checks and its dialog
    void dropFilesOnBook(const QStringList &files); // files dragged onto the book page or the strip
    void imaClick(QLabel *sender);                  // opens the attachment of an entry
    void DownClick(QLabel *sender);                 // remembers the pressed entry in ddd

    // A click in any of `grids`, which show `list`, makes the list's current book the current one
    // (`makeCurrent`) and the strip shows its attachments.
    void followBookGrids(const QList<DBGridEh *> &grids, FDQuery *list,
                         std::function<void(int book)> makeCurrent);
    void DBGridEh1CellClick(); // the book of the list's current row becomes the current one

    // Another catalogue is open (a restore): the copies written so far are not handed out again.
    void forgetCopies() { m_copies.clear(); }

    // Stops the add or open under way, as its progress window's cancel button does: a file at its
    // next chunk, a batch before its next file.
    void cancelJob();

Q_SIGNALS:
    // Files of a batch were stored for `book`: their details may fill the book's empty fields.
    void filesStored(int book, const QStringList &files);
    // For those who watch the work (tests): emitted on the job's thread, before file `index` of a
    // batch is stored, and after each chunk of a file stored or opened.
    void fileStarting(int index, int count);
    void chunkDone(qint64 done);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override; // Enter reads the entry last pressed

private:
    bool refuseWithoutBook() const;
    void openFile(const AttachmentStore::Entry &entry);
    void handToDesktop(const QString &copy, const QString &fileName);

    // The copies written to the scratch folder in this run, by attachment: opened again while
    // unchanged, never rewritten under a program that may be reading them.
    struct Copy {
        QString path;
        QString filename;
        qint64 size = 0;
        QDateTime modified;
    };
    QHash<qint64, Copy> m_copies;
    bool unchangedCopy(const AttachmentStore::Entry &entry) const;

    std::optional<PageContext> m_context;
    Wiring m_wiring{};
    std::function<void(qint64)> m_read;
    std::function<bool()> m_readOnOpen;
    FDQuery *m_bookList = nullptr;
    std::function<void(int)> m_makeCurrent;
    BlobStream::Progress reportTo(JobProgress &progress); // the job's bytes, and whether to go on
    JobProgress *m_job = nullptr;                         // the add or open under way
};
