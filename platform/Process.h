#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// An anonymous pipe; both ends are closed on exec unless handed to a child.
class TPipe {
public:
    TPipe();
    ~TPipe();
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;

    int ReadEnd() const { return FRead; }
    int WriteEnd() const { return FWrite; }
    // One read of at most size bytes; 0 at end of input or on a failed read.
    size_t Read(char* buffer, size_t size) const;

private:
    int FRead = -1;
    int FWrite = -1;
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

// A child process started without a shell: each argument is one argv entry.
class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess() { Kill(); }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Starts program (searched on PATH when it holds no "/") with its
    // standard output connected to stdoutFd. Returns false when it cannot run.
    bool Start(const std::string& program, const std::vector<std::string>& args, int stdoutFd);
    // Ends the child by force and reaps it; nothing happens when none runs.
    void Kill();
    bool Started() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
};

// Folder of the running executable, with a trailing "/".
std::string ExecutableDir();
