#pragma once

#include <functional>

// Runs the application's own events while the transport waits. Each call may
// return when fd is ready for events (POLLIN/POLLOUT), when timeoutMs has
// passed (-1: no limit) or after it has dispatched some events; callers
// re-check whatever they wait for after every return.
using TDispatchHook = std::function<void(int fd, short events, int timeoutMs)>;

// Installs the process-wide hook; an empty one removes it.
void SetDispatchHook(TDispatchHook hook);

// One wait: through the hook when one is installed, else a plain poll().
void DispatchWait(int fd, short events, int timeoutMs);
