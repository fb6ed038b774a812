#pragma once

#include <functional>

// Turns SIGTERM, SIGINT and SIGHUP into a call of onExit on the Qt event
// loop, so that being told to end runs the same orderly shutdown as Exit.
void HandleExitSignals(std::function<void()> onExit);
