#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

// Progress of attaching several files. The dialog appears only when the work takes a while; until
// then the window still repaints but takes no input, and once shown it blocks the window, so no
// other command can run in between. Cancelling takes effect between two files.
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

    static constexpr int ShowAfterMs = 600;

public Q_SLOTS:
    void cancel();

Q_SIGNALS:
    void fileStarting(int index, int count);

private:
    void processEvents();

    QPointer<QWidget> m_window;
    QPointer<QProgressDialog> m_dialog; // the window owns it; gone with the window too
    int m_count = 0;
    bool m_cancelled = false;
};
