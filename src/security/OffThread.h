#pragma once
#include <functional>

// Runs `work` (a key derivation: seconds of processor time and a gigabyte) on a thread of its own
// and waits for it with the events going on, so the windows keep painting; input waits, so nothing
// else is started meanwhile. An exception of `work` is thrown again here.
void runOffThread(const std::function<void()> &work);
