#pragma once
#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

// Lets files be dragged from the file manager onto a widget. A drag is taken only when it carries
// files of this computer and `accepts` agrees to them; the drop hands their paths over once the
// drop itself has finished, so the program that started the drag is not kept waiting.
class FileDropTarget : public QObject {
public:
    using Accepts = std::function<bool(const QStringList &paths)>;
    using Dropped = std::function<void(const QStringList &paths)>;
    FileDropTarget(QWidget *target, Accepts accepts, Dropped dropped);

    // The local files among the dragged data's addresses, in their order.
    static QStringList localFiles(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Accepts m_accepts;
    Dropped m_dropped;
};
