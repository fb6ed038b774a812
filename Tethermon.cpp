// Until the window exists: ping the address given (127.0.0.1 by default) and
// print the latest response time once a second until interrupted.
#include "TPing.h"

#include <csignal>
#include <cstdio>
#include <thread>

namespace {
volatile std::sig_atomic_t Interrupted = 0;
}

int main(int argc, char** argv)
{
    std::signal(SIGINT, [](int) { Interrupted = 1; });
    std::signal(SIGTERM, [](int) { Interrupted = 1; });
    TPing ping(argc > 1 ? argv[1] : "127.0.0.1");
    while (!Interrupted) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("%d\n", ping.GetPingTime());
        std::fflush(stdout);
    }
    ping.Terminate();
}
