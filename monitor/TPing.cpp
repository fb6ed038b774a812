#include "monitor/TPing.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

using namespace std::chrono_literals;

// One read takes at most this much; a line may be no longer.
constexpr size_t ReadSize = 4096;
// What one pass takes at most, so that a child that writes without pause
// cannot hold the worker in its reads.
constexpr size_t PassLimit = 1 << 20;
// Lines of the utility's standard error are kept to this length.
constexpr size_t ErrorLineLimit = 512;
// The pause after each read: the worker wakes at most five times a second.
constexpr std::chrono::milliseconds Pause{200};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

using Steady = std::chrono::steady_clock;

int MillisecondsUntil(Steady::time_point moment)
{
    return PollTimeOut(std::chrono::ceil<std::chrono::milliseconds>(moment - Steady::now()).count());
}

// The earlier of two poll time-outs, -1 standing for none.
int Earlier(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

} // namespace

std::string TPing::UtilityPath()
{
    if (const char* chosen = std::getenv("TETHERMON_PING"); chosen != nullptr && *chosen != '\0')
        return chosen;
    std::string beside = ExecutableDir() + "tethermon-ping";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return "tethermon-ping";
}

namespace {

std::vector<std::string> Arguments(const std::string& address, int32_t timeoutMs)
{
    if (timeoutMs == TPing::DefaultTimeoutMs) return {"-t", address};
    return {"-w", std::to_string(timeoutMs), "-t", address};
}

} // namespace

TPing::TPing(const std::string& address, const TClock& clock, int32_t timeoutMs)
    : FArguments(Arguments(address, timeoutMs)), FProgram(UtilityPath()), FClock(clock),
      FOutput(ReadSize), FErrors(ErrorLineLimit)
{
    FThread = std::thread(&TPing::Execute, this);
}

TPing::~TPing()
{
    Terminate();
    if (FThread.joinable()) FThread.join();
}

void TPing::Terminate()
{
    FTerminated = true;
    FStopEvent.Signal();
}

TPingProblem TPing::Problem() const
{
    std::lock_guard lock(FProblemLock);
    return FProblem;
}

void TPing::Execute()
{
    FLastLine = FClock.ElapsedMSecs();
    int64_t rest = FirstRestMSecs;
    while (!FTerminated) {
        if (RunUtility()) rest = FirstRestMSecs;
        if (!Rest(rest)) break;
        rest = std::min(rest * 2, LongestRestMSecs);
    }
}

bool TPing::RunUtility()
{
    TPipe output(true), errors(true);
    TChildProcess child;
    if (!child.Start(FProgram, FArguments, output.WriteEnd(), errors.WriteEnd())) {
        SetProblem({TPingProblem::TKind::NotStarted, FProgram, child.StartError(), {}});
        return false;
    }
    // The child holds the write ends now; the end of its output shows as such.
    output.CloseWriteEnd();
    errors.CloseWriteEnd();
    FRun.Started = FClock.ElapsedMSecs();
    FRun.Replied = false;
    FRun.LastLine.clear();
    FRun.LastError.clear();
    FOutput.Clear();
    FErrors.Clear();

    enum { Stop, Output, Errors, Exit, Moves };
    pollfd fds[] = {{FStopEvent.Handle(), POLLIN, 0},
                    {output.ReadEnd(), POLLIN, 0},
                    {errors.ReadEnd(), POLLIN, 0},
                    {child.ExitHandle(), POLLIN, 0},
                    {FClock.Moves() ? FClock.Moves()->Handle() : -1, POLLIN, 0}};
    Steady::time_point pauseEnd = Steady::now();
    for (;;) {
        // Besides output, the worker wakes for silence and for a line held
        // back for its rest, which is taken as it stands after one pause.
        int timeout = FSilent ? -1 : TimeOutUntil(FLastLine + SilenceMSecs);
        if (FOutput.Pending()) timeout = Earlier(timeout, MillisecondsUntil(pauseEnd));
        if (poll(fds, std::size(fds), timeout) < 0 && errno != EINTR) return FRun.Replied;
        if (fds[Stop].revents != 0) return FRun.Replied;
        TakeClockMove(fds[Moves]);

        if (fds[Output].revents != 0 || fds[Errors].revents != 0) {
            // The pause after the previous read is served once output is
            // waiting, so a utility that writes a line a second costs one
            // wake-up per line.
            if (!WaitUntil(pauseEnd)) return FRun.Replied;
            if (fds[Output].fd >= 0 && !ReadOutput(output)) fds[Output].fd = -1;
            if (fds[Errors].fd >= 0 && !ReadErrors(errors)) fds[Errors].fd = -1;
            pauseEnd = Steady::now() + Pause;
        } else if (FOutput.Pending() && Steady::now() >= pauseEnd) {
            FOutput.Flush([this](std::string_view line) { TakeLine(line); });
            EndPass();
        }

        // A utility that has ended, or closed its output, is done with.
        if (fds[Exit].revents != 0 || fds[Output].fd < 0) {
            if (fds[Output].fd >= 0) ReadOutput(output);
            if (fds[Errors].fd >= 0) ReadErrors(errors);
            FOutput.Flush([this](std::string_view line) { TakeLine(line); });
            FErrors.Flush([this](std::string_view line) {
                if (!line.empty()) FRun.LastError.assign(line);
            });
            EndPass();
            SetProblem(EndReason(child.Kill()));
            return FRun.Replied;
        }
        CheckSilence(FClock.ElapsedMSecs(), true);
    }
}

bool TPing::Rest(int64_t spanMSecs)
{
    const int64_t end = FClock.ElapsedMSecs() + spanMSecs;
    for (;;) {
        const int64_t now = FClock.ElapsedMSecs();
        CheckSilence(now, false);
        if (now >= end) return true;
        if (!WaitForClock(FSilent ? end : std::min(end, FLastLine + SilenceMSecs))) return false;
    }
}

bool TPing::WaitForClock(int64_t moment)
{
    pollfd fds[] = {{FStopEvent.Handle(), POLLIN, 0}, {FClock.Moves() ? FClock.Moves()->Handle() : -1, POLLIN, 0}};
    if (poll(fds, std::size(fds), TimeOutUntil(moment)) < 0 && errno != EINTR) return !FTerminated;
    TakeClockMove(fds[1]);
    return fds[0].revents == 0;
}

bool TPing::WaitUntil(Steady::time_point moment) const
{
    return Steady::now() >= moment || FStopEvent.Wait(MillisecondsUntil(moment));
}

int TPing::TimeOutUntil(int64_t moment) const
{
    const int64_t left = moment - FClock.ElapsedMSecs();
    if (left <= 0) return 0;
    return FClock.Moves() ? -1 : PollTimeOut(left);
}

void TPing::TakeClockMove(const pollfd& moves) const
{
    if (moves.revents != 0) FClock.Moves()->Reset();
}

bool TPing::ReadOutput(const TPipe& output)
{
    const auto take = [this](std::string_view line) { TakeLine(line); };
    char buffer[ReadSize];
    bool open = true, afterNul = false;
    for (size_t total = 0; total < PassLimit && !FTerminated;) {
        const ssize_t n = output.Read(buffer, sizeof buffer);
        if (n < 0) break;
        if (n == 0) {
            open = false;
            break;
        }
        total += static_cast<size_t>(n);
        if (afterNul) continue;
        // The text ends at a NUL: what follows it in this pass is noise.
        std::string_view piece(buffer, static_cast<size_t>(n));
        if (const size_t nul = piece.find('\0'); nul != std::string_view::npos) {
            FOutput.Add(piece.substr(0, nul), take);
            FOutput.Flush(take);
            afterNul = true;
        } else {
            FOutput.Add(piece, take);
        }
    }
    if (!open) FOutput.Flush(take);
    EndPass();
    return open;
}

bool TPing::ReadErrors(const TPipe& errors)
{
    const auto keep = [this](std::string_view line) {
        if (!line.empty()) FRun.LastError.assign(line);
    };
    char buffer[ReadSize];
    for (size_t total = 0; total < PassLimit && !FTerminated;) {
        const ssize_t n = errors.Read(buffer, sizeof buffer);
        if (n < 0) return true;
        if (n == 0) return false;
        total += static_cast<size_t>(n);
        FErrors.Add(std::string_view(buffer, static_cast<size_t>(n)), keep);
    }
    return true;
}

void TPing::TakeLine(std::string_view line)
{
    FGotLine = true;
    if (!line.empty()) FRun.LastLine.assign(line);
    if (!Retained(line)) return;
    ++(line.find("TTL") != std::string_view::npos ? FReplies : FTimeouts);
    // Only the last retained line of a pass decides, so only it is kept.
    if (FLines.empty())
        FLines.emplace_back(line);
    else
        FLines.back().assign(line);
}

void TPing::EndPass()
{
    if (!FGotLine) return;
    FGotLine = false;
    const int64_t now = FClock.ElapsedMSecs();
    FLastLine = now;
    FSilent = false;
    if (!FLines.empty()) {
        StorePingTime();
        FLines.clear();
    }
    // A utility that replies, or has been writing for a while, works.
    if (FRun.Replied || now - FRun.Started >= SilenceMSecs) SetProblem({});
}

void TPing::StorePingTime()
{
    const int32_t value = ParseLastReply(FLines);
    FPingTime = value;
    if (value >= 0) FRun.Replied = true;
}

void TPing::CheckSilence(int64_t now, bool running)
{
    if (FSilent || now - FLastLine < SilenceMSecs) return;
    FSilent = true;
    FPingTime = -1;
    if (running)
        SetProblem({TPingProblem::TKind::Silent, UtilityName(), static_cast<int>(SilenceMSecs / 1000), {}});
}

void TPing::SetProblem(TPingProblem problem)
{
    {
        std::lock_guard lock(FProblemLock);
        if (FProblem == problem) return;
        FProblem = std::move(problem);
    }
    ++FProblemChanges;
}

TPingProblem TPing::EndReason(int status) const
{
    using enum TPingProblem::TKind;
    if (WIFSIGNALED(status)) return {Signalled, UtilityName(), WTERMSIG(status), {}};
    if (!FRun.LastError.empty()) return {Said, UtilityName(), 0, FRun.LastError};
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A utility that gives up says why on its output ("could not find host").
    if (code != 0 && !FRun.LastLine.empty() && FRun.LastLine.find("TTL") == std::string::npos)
        return {Said, UtilityName(), 0, FRun.LastLine};
    return {Exited, UtilityName(), code, {}};
}

std::string TPing::UtilityName() const
{
    return FProgram.substr(FProgram.rfind('/') + 1);
}

bool TPing::Retained(std::string_view line)
{
    if (line.empty()) return false;
    return line.find("TTL") != std::string_view::npos || line.find(':') == std::string_view::npos;
}

void TPing::FilterChunk(std::string_view chunk, std::vector<std::string>& lines)
{
    size_t start = 0;
    while (start < chunk.size()) {
        size_t end = chunk.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = chunk.size();
        const std::string_view line = chunk.substr(start, end - start);
        start = end + (chunk.substr(end, 2) == "\r\n" ? 2 : 1);
        if (Retained(line)) lines.emplace_back(line);
    }
}

int32_t TPing::ParseLastReply(const std::vector<std::string>& lines)
{
    const std::string_view line = lines.empty() ? std::string_view() : lines.back();
    const size_t ttl = line.find("TTL");
    if (ttl == std::string_view::npos) return -1;
    size_t end = ttl;
    while (end > 0 && !IsDigit(line[end - 1])) --end;
    if (end == 0) return -1;
    size_t begin = end - 1;
    while (begin > 0 && IsDigit(line[begin - 1])) --begin;
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        value = value * 10 + (line[i] - '0');
        if (value > std::numeric_limits<int32_t>::max()) return -1;
    }
    return static_cast<int32_t>(value);
}
