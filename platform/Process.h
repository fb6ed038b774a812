#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An anonymous pipe; both ends are closed on exec unless handed to a child.
class TPipe {
public:
    // A non-blocking read end lets a reader take all that is waiting and stop
    // there; the write end stays blocking for the writer.
    explicit TPipe(bool nonBlockingRead = false);
    ~TPipe();
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;

    int ReadEnd() const { return FRead; }
    int WriteEnd() const { return FWrite; }
    // Once a child holds its own copy, so that the end of the child's output
    // shows as the end of input.
    void CloseWriteEnd();
    // One read of at most size bytes: the count read; 0 at end of input or on
    // a failed read; -1 when a non-blocking read end holds nothing yet.
    ssize_t Read(char* buffer, size_t size) const;

private:
    int FRead = -1;
    int FWrite = -1;
};

// Splits a byte stream into lines whatever the pieces it arrives in: a line
// ends at CR LF, a lone CR or a lone LF, and one that reaches the limit is cut
// there, so the text held back stays bounded.
class TLineJoiner {
public:
    explicit TLineJoiner(size_t limit) : FLimit(limit) {}

    // Calls line(text) for each line that the piece completes.
    template <class F>
    void Add(std::string_view piece, F&& line);
    // Hands on the text after the last line end, if any, as a line of its own.
    template <class F>
    void Flush(F&& line);
    bool Pending() const { return !FPending.empty(); }
    void Clear()
    {
        FPending.clear();
        FAfterCR = false;
    }

private:
    size_t FLimit;
    std::string FPending;
    // A CR ended the last line, so an LF that comes next belongs to it.
    bool FAfterCR = false;
};

// A level-triggered wake-up that one thread signals and another waits on,
// alone or together with a descriptor.
class TWakeEvent {
public:
    TWakeEvent();
    ~TWakeEvent();
    TWakeEvent(const TWakeEvent&) = delete;
    TWakeEvent& operator=(const TWakeEvent&) = delete;

    void Signal();
    // Takes the signal back: waits block again until the next Signal.
    void Reset();
    // Each wait returns early, with false, once the event is signalled.
    bool Wait(int timeoutMs) const;
    // Waits until fd holds input (or reports its end or an error).
    bool WaitReadable(int fd) const;
    // The descriptor that turns readable once signalled, for waits of one's own.
    int Handle() const { return FFd; }

private:
    int FFd = -1;
};

// A span in milliseconds as poll(2) takes it: none below zero, none beyond an int.
int PollTimeOut(int64_t msecs);

// A child process started without a shell: each argument is one argv entry.
class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess() { Kill(); }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Starts program (searched on PATH when it holds no "/") with its standard
    // output connected to stdoutFd and, unless it is -1, its standard error to
    // stderrFd. Returns false when it cannot run; StartError() says why.
    bool Start(const std::string& program, const std::vector<std::string>& args, int stdoutFd,
               int stderrFd = -1);
    // The errno value of the last failed start.
    int StartError() const { return FStartError; }
    // A descriptor that turns readable once the child has ended; -1 when none runs.
    int ExitHandle() const { return FExitFd; }
    // Ends the child by force and reaps it; returns its wait status, or -1
    // when none ran. A child that has already ended is only reaped.
    int Kill();
    bool Started() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
    int FExitFd = -1;
    int FStartError = 0;
};

// Folder of the running executable, with a trailing "/".
std::string ExecutableDir();

template <class F>
void TLineJoiner::Add(std::string_view piece, F&& line)
{
    if (piece.empty()) return;
    size_t start = FAfterCR && piece.front() == '\n' ? 1 : 0;
    FAfterCR = false;
    while (start < piece.size()) {
        const size_t end = piece.find_first_of("\r\n", start);
        const size_t length = (end == std::string_view::npos ? piece.size() : end) - start;
        const size_t room = FLimit - FPending.size();
        if (length > room) {
            // A line that passes the limit is cut there; its rest is a line of its own.
            FPending.append(piece.substr(start, room));
            line(std::string_view(FPending));
            FPending.clear();
            start += room;
        } else if (end == std::string_view::npos) {
            FPending.append(piece.substr(start));
            return;
        } else {
            if (FPending.empty()) {
                line(piece.substr(start, length));
            } else {
                FPending.append(piece.substr(start, length));
                line(std::string_view(FPending));
                FPending.clear();
            }
            start = end + 1;
            if (piece[end] == '\r') {
                if (start == piece.size())
                    FAfterCR = true;
                else if (piece[start] == '\n')
                    ++start;
            }
        }
    }
}

template <class F>
void TLineJoiner::Flush(F&& line)
{
    FAfterCR = false;
    if (FPending.empty()) return;
    line(std::string_view(FPending));
    FPending.clear();
}
