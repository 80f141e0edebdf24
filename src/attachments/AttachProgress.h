#pragma once
#include "platform/BlobStream.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>

class QProgressDialog;
class QWidget;

// Progress of attaching or opening files, whose long part runs on a thread of its own while the
// window goes on repainting. The dialog, with the bytes done and a cancel button, appears only when
// the work takes a while; until then user input to the window waits, and once shown the dialog
// blocks the window, so no other command runs in between. Cancelling stops the file at hand at its
// next chunk, and a batch before its next file.
class AttachProgress : public QObject {
    Q_OBJECT
public:
    explicit AttachProgress(QWidget *window);
    ~AttachProgress() override;

    void begin(int count);
    // Before file `index`: shows where we are and lets pending events run. False once cancelled.
    bool step(int index, const QString &fileName);
    void end();
    bool cancelled() const { return m_cancelled; }

    // What the dialog says is being done; step() sets it for each file of a batch.
    void setLabel(const QString &label) { m_label = label; }

    // Runs `work` on a thread of its own and returns once it has ended, this thread's events going on
    // meanwhile. `work` reports the bytes done of `total` to the callback it is handed, which answers
    // false once the user cancelled. What `work` throws is thrown here.
    using Work = std::function<void(const BlobStream::Progress &report)>;
    void run(qint64 total, const Work &work);

    static constexpr int ShowAfterMs = 500;

public Q_SLOTS:
    void cancel();

Q_SIGNALS:
    void fileStarting(int index, int count);
    // Emitted on the worker's thread after each chunk, before the next one starts.
    void chunkDone(qint64 done);

private:
    void processEvents();
    void showProgress();

    QPointer<QWidget> m_window;
    QPointer<QProgressDialog> m_dialog; // the window owns it; gone with the window too
    int m_count = 0;
    std::atomic<bool> m_cancelled = false;
    QString m_label;
    qint64 m_total = 0;
    std::atomic<qint64> m_done = 0;
    QElapsedTimer m_since;
};
