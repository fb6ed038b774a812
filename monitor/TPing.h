#pragma once

#include "platform/Process.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Keeps the ping utility running against one address on a thread of its own
// and publishes the latest response time: milliseconds, -1 for no reply.
class TPing {
public:
    explicit TPing(std::string address);
    // Joins the thread before anything it uses is released.
    ~TPing();
    TPing(const TPing&) = delete;
    TPing& operator=(const TPing&) = delete;

    int32_t GetPingTime() const;
    // The stop request; the worker leaves its wait or pause at once.
    void Terminate();
    bool Running() const { return FRunning.load(); }
    // What the utility has reported: reply lines, and lines of probes without a reply.
    uint64_t Replies() const { return FReplies.load(); }
    uint64_t Timeouts() const { return FTimeouts.load(); }

    // The ping utility to run: $TETHERMON_PING, else tethermon-ping beside
    // the executable, else tethermon-ping from PATH.
    static std::string UtilityPath();

    // Splits one chunk of output into lines and keeps those of interest.
    static void FilterChunk(std::string_view chunk, std::vector<std::string>& lines);
    // The response time reported by the last line: -1 when it is no reply.
    static int32_t ParseLastReply(const std::vector<std::string>& lines);

private:
    void Execute();
    void ReadOutput(std::chrono::steady_clock::time_point pauseEnd);
    void StorePingTime();

    mutable std::mutex FLock;
    const std::string FAddress;
    int32_t FPingTime = -1;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<uint64_t> FReplies{0};
    std::atomic<uint64_t> FTimeouts{0};
    TWakeEvent FStopEvent;
    TPipe FPipe;
    TChildProcess FChild;
    std::vector<std::string> FLines;
    std::thread FThread;
};
