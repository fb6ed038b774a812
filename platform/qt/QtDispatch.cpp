#include "platform/qt/QtDispatch.h"

#include "platform/Dispatch.h"

#include <poll.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

void InstallQtDispatchHook()
{
    SetDispatchHook([](int fd, short events, int timeoutMs) {
        // Either source wakes the loop; the caller re-checks what it waits for.
        QSocketNotifier notifier(fd, (events & POLLOUT) != 0 ? QSocketNotifier::Write : QSocketNotifier::Read);
        QTimer timer;
        timer.setSingleShot(true);
        if (timeoutMs >= 0) timer.start(timeoutMs);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
}
