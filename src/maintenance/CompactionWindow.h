#pragma once
#include <functional>

class FDConnection;
class QWidget;

namespace maintenance {

// 压缩数据库 (yasuo) in the window, after its right was checked: the checks, the rebuild on a worker
// thread with a busy indicator over `parent` and a cancel button, then the space won in a message.
// The program's connection is closed for the rebuild, so `reloadShown` reads the lists on screen anew.
void compactInWindow(QWidget *parent, FDConnection &connection, const std::function<void()> &reloadShown);

} // namespace maintenance
