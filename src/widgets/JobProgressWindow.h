#pragma once
#include <QString>
#include <functional>

class JobProgress;
class QWidget;

namespace maintenance {

// How long a job runs before its progress window appears.
inline int progressWindowDelayMs = 500;

// The one progress window of the program's long jobs (backup, restore, compaction, imports, files
// added and opened). Runs `work` on a worker thread and returns once it has ended, the windows
// going on painting meanwhile. After progressWindowDelayMs a modal progress window appears over
// `parent` (object name "jobProgress", title `title`): `label` (or progress.label() while the job
// sets one) and, when the job knows its total, the bytes done of it with a bar, else a busy
// indicator; with a cancel button "取消" when `cancellable`, which calls progress.cancel() and
// says "正在取消……" (`work` decides where it is safe to stop, see stopIfCancelled). `work` reports
// through `progress` from its own thread. Input to the other windows waits until the job is over,
// so no command starts meanwhile. An exception of `work` is thrown again here.
void runWithProgress(QWidget *parent, const QString &title, const QString &label, JobProgress &progress,
                     bool cancellable, const std::function<void()> &work);

} // namespace maintenance
