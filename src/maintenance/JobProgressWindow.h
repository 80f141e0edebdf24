#pragma once
#include <QString>
#include <functional>

class JobProgress;
class QWidget;

namespace maintenance {

// How long a job runs before its progress window appears.
inline int progressWindowDelayMs = 500;

// Runs `work` on a worker thread while the windows go on painting. After a short while a progress
// window appears over `parent` (object name "jobProgress"): by bytes when the job knows its total,
// a busy indicator otherwise, with a cancel button when `cancellable` (the button asks the job to
// stop; `work` decides where it is safe to). Input to the other windows waits until the job is
// over, so no command starts meanwhile. An exception of `work` is thrown again here.
void runWithProgress(QWidget *parent, const QString &title, const QString &label, JobProgress &progress,
                     bool cancellable, const std::function<void()> &work);

} // namespace maintenance
