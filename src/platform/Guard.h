#pragma once
#include <functional>
#include <utility>

// Runs a handler; an exception that escapes it is shown in the application's standard error box.
// Every handler is connected through guarded(), so no exception ever unwinds through Qt.
void runGuarded(const std::function<void()> &handler);

template<class F>
auto guarded(F handler)
{
    return [handler = std::move(handler)](auto &&...) { runGuarded(handler); };
}
