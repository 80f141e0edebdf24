#include "ebooks/DetailsFill.h"
#include "ebooks/EbookInspect.h"

#include <QLineEdit>
#include <QTextEdit>
#include <QThread>
#include <memory>

namespace ebooks {
namespace {

void fillLine(QWidget *editor, const char *name, const QString &value)
{
    auto *edit = editor->findChild<QLineEdit *>(QLatin1String(name));
    if (edit && edit->text().trimmed().isEmpty() && !value.isEmpty())
        edit->setText(value);
}

} // namespace

void fillEmptyDetails(QWidget *editor, const Metadata &metadata)
{
    fillLine(editor, "RzEdit3", metadata.author);
    fillLine(editor, "RzEdit2", metadata.publisher);
    auto *summary = editor->findChild<QTextEdit *>(QStringLiteral("RzRichEdit1"));
    if (summary && summary->toPlainText().trimmed().isEmpty() && !metadata.summary.isEmpty())
        summary->setPlainText(metadata.summary);
}

void readDetails(QObject *receiver, const QStringList &paths, std::function<void(const Metadata &)> take)
{
    // Every file is looked at on the worker (metadata reads its kind from its start): a book saved
    // under another name has details too.
    if (paths.isEmpty())
        return;
    auto merged = std::make_shared<Metadata>();
    QThread *worker = QThread::create([merged, books = paths] {
        for (const QString &path : books) {
            const Result<Metadata> details = metadata(path);
            if (!details)
                continue;
            if (merged->author.isEmpty())
                merged->author = details->author;
            if (merged->publisher.isEmpty())
                merged->publisher = details->publisher;
            if (merged->summary.isEmpty())
                merged->summary = details->summary;
        }
    });
    // Queued to the receiver's thread, and dropped with the receiver.
    QObject::connect(worker, &QThread::finished, receiver,
                     [merged, take = std::move(take)] { take(*merged); });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

} // namespace ebooks
