#pragma once

// Lets the Qt event loop run while the socket transport waits, so that the
// window, the tray and the timers stay live during a connect or a send.
void InstallQtDispatchHook();
