#include "platform/Dispatch.h"

#include <poll.h>

namespace {
TDispatchHook Hook;
}

void SetDispatchHook(TDispatchHook hook)
{
    Hook = std::move(hook);
}

void DispatchWait(int fd, short events, int timeoutMs)
{
    if (Hook) {
        Hook(fd, events, timeoutMs);
        return;
    }
    pollfd p{fd, events, 0};
    poll(&p, 1, timeoutMs);
}
