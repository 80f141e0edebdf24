/*
 * Lets a widget take files dragged onto it: an event filter on the target answers drag enter, move
 * and drop alike, accepting a drag only when it carries local files that the accepts callback
 * approves, and hands the dropped list to the dropped callback once control is back in the event
 * loop.
 */
#include "attachments/FileDropTarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

// Parented to the target, so it lives and dies with it.
FileDropTarget::FileDropTarget(QWidget *target, Accepts accepts, Dropped dropped)
    : QObject(target), m_accepts(std::move(accepts)), m_dropped(std::move(dropped))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

QStringList FileDropTarget::localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

bool FileDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = localFiles(drop->mimeData());
        // Consumed either way, so the target's own drag handlers never see these events.
        if (paths.isEmpty() || !m_accepts(paths)) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Queued, so the drop event returns before the handler runs.
        if (event->type() == QEvent::Drop)
            QTimer::singleShot(0, this, [this, paths] { m_dropped(paths); });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
