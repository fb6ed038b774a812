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

// The ping worker. On a thread of its own it keeps the ping utility running
// against one address ("-t ADDRESS"), reads the lines the utility writes, and
// publishes the latest response time: milliseconds, -1 for no reply.
//
// Of all that one read of the output brings, the last retained line decides;
// a line cut where a read ended is joined with its rest first. When no line at
// all has come for five seconds the time is -1, so a dead or stopped utility
// never leaves its last reply standing. A utility that ends or cannot start is
// started again after a rest of 1 s that doubles up to 30 s; a run that got a
// reply resets the rest. Why the utility does not work is kept as a short
// problem text and written once to standard error.
class TPing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds SilenceSpan{5};
    static constexpr std::chrono::seconds FirstRest{1};
    static constexpr std::chrono::seconds LongestRest{30};

    explicit TPing(std::string address);
    // Asks the worker to stop and joins its thread; bounded whatever the child does.
    ~TPing();
    TPing(const TPing&) = delete;
    TPing& operator=(const TPing&) = delete;

    int32_t GetPingTime() const { return FPingTime.load(); }
    // The stop request: the worker leaves any wait at once and ends its child.
    void Terminate();

    // Why the utility does not work; empty while all is well.
    std::string Problem() const;
    // Counts the changes of the problem text, so that a reader can tell without
    // a copy that nothing has changed.
    uint32_t ProblemChanges() const { return FProblemChanges.load(); }

    // The ping utility to run: $TETHERMON_PING, else tethermon-ping beside
    // the executable, else tethermon-ping from PATH.
    static std::string UtilityPath();

    // Whether a line is of interest: replies carry "TTL", while banners,
    // summaries and host errors carry ":".
    static bool Retained(std::string_view line);
    // Splits one chunk of output into lines and keeps those of interest.
    static void FilterChunk(std::string_view chunk, std::vector<std::string>& lines);
    // The response time reported by the last line: -1 when it is no reply.
    static int32_t ParseLastReply(const std::vector<std::string>& lines);

private:
    // What the worker knows of the utility's current run.
    struct TRun {
        Clock::time_point Started;
        bool Replied = false;
        std::string LastLine;  // the last non-empty line on its output
        std::string LastError; // the last non-empty line on its standard error
    };

    void Execute();
    // Runs the utility until it ends or the worker is stopped; true when it replied.
    bool RunUtility();
    // Waits for the span unless stopped, watching for silence; false when stopped.
    bool Rest(std::chrono::milliseconds span);
    // Waits until the moment unless stopped; false when stopped.
    bool WaitUntil(Clock::time_point moment) const;
    // Takes all that is waiting on the output; false once the output has ended.
    bool ReadOutput(const TPipe& output);
    // Takes all that is waiting on the standard error; false once it has ended.
    bool ReadErrors(const TPipe& errors);
    void TakeLine(std::string_view line);
    // Publishes what the lines taken since the last pass say.
    void EndPass();
    void StorePingTime();
    void CheckSilence(Clock::time_point now, bool running);
    void SetProblem(std::string text);
    std::string EndReason(int status) const;
    std::string UtilityName() const;

    const std::string FAddress;
    const std::string FProgram;
    std::atomic<int32_t> FPingTime{-1};
    std::atomic<bool> FTerminated{false};
    TWakeEvent FStopEvent;

    mutable std::mutex FProblemLock;
    std::string FProblem;
    std::atomic<uint32_t> FProblemChanges{0};

    // The worker's own; nobody else touches them once the thread runs.
    std::vector<std::string> FLines;
    TLineJoiner FOutput;
    TLineJoiner FErrors;
    TRun FRun;
    bool FGotLine = false;
    Clock::time_point FLastLine;
    bool FSilent = false;
    std::string FReported;

    std::thread FThread;
};
