#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Running other programs from a test: to their end with their output
// gathered, or in the background for as long as the test needs them.

struct TRun {
    std::string Out;
    std::string Err;
    int ExitCode = -1;  // -1 when it did not end by itself
    // Why it was ended: "time limit", "memory limit", "line limit"; empty when it ended by itself.
    std::string Stopped;
    std::chrono::milliseconds Elapsed{0};
    int64_t PeakRss = 0;  // bytes, as sampled while it ran
};

// Guards of a run that might not end, or might grow: the program is killed
// when it passes one, so that a fault fails the test instead of the machine.
// A program that never ends by itself (a utility that probes until stopped)
// is ended once its standard output holds StopAfterLines lines, or at the
// time limit.
struct TRunLimits {
    std::chrono::milliseconds Time = std::chrono::seconds(60);
    int64_t Rss = int64_t{1} << 30;
    size_t StopAfterLines = 0;  // 0: no such limit
};

// Runs a program (looked up on PATH where argv[0] has no slash) with input on
// its standard input and gathers its output.
TRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "", const TRunLimits& limits = {});

// The last line of a program's output, without its line end.
std::string LastLine(const std::string& output);

// A program started in the background, its standard output and error going
// to one file; killed if it still runs when this object goes.
class TBackground {
public:
    // environment: "NAME=value" entries; empty means this process's own.
    TBackground(const std::vector<std::string>& argv, const std::filesystem::path& output,
                const std::vector<std::string>& environment = {});
    ~TBackground();
    TBackground(const TBackground&) = delete;
    TBackground& operator=(const TBackground&) = delete;

    pid_t Pid() const { return FPid; }
    bool Running();
    // Its exit status once it has ended; -1 when it was killed or still runs after a minute.
    int Wait();

private:
    pid_t FPid = -1;
    int FStatus = 0;
};
