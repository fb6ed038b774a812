#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>

extern char** environ;

TPipe::TPipe(bool nonBlockingRead)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
        FRead = fds[0];
        FWrite = fds[1];
        if (nonBlockingRead) fcntl(FRead, F_SETFL, fcntl(FRead, F_GETFL) | O_NONBLOCK);
    }
}

TPipe::~TPipe()
{
    if (FRead >= 0) close(FRead);
    CloseWriteEnd();
}

void TPipe::CloseWriteEnd()
{
    if (FWrite >= 0) close(FWrite);
    FWrite = -1;
}

ssize_t TPipe::Read(char* buffer, size_t size) const
{
    ssize_t n;
    while ((n = read(FRead, buffer, size)) < 0 && errno == EINTR) {
    }
    if (n < 0) return errno == EAGAIN ? -1 : 0;
    return n;
}

TWakeEvent::TWakeEvent() : FFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWakeEvent::~TWakeEvent()
{
    if (FFd >= 0) close(FFd);
}

void TWakeEvent::Signal()
{
    const uint64_t one = 1;
    // The counter stays non-zero once signalled, so every later wait returns at once.
    [[maybe_unused]] ssize_t n = write(FFd, &one, sizeof one);
}

void TWakeEvent::Reset()
{
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(FFd, &count, sizeof count);
}

bool TWakeEvent::Wait(int timeoutMs) const
{
    pollfd p{FFd, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready == 0;
}

bool TWakeEvent::WaitReadable(int fd) const
{
    pollfd p[2] = {{FFd, POLLIN, 0}, {fd, POLLIN, 0}};
    while (poll(p, 2, -1) < 0 && errno == EINTR) {
    }
    return p[0].revents == 0;
}

int PollTimeOut(int64_t msecs)
{
    return static_cast<int>(std::clamp<int64_t>(msecs, 0, std::numeric_limits<int>::max()));
}

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args, int stdoutFd,
                          int stderrFd)
{
    Kill();
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawnp reports a failed exec too (no such program, no permission).
    FStartError = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (FStartError != 0) return false;
    FPid = pid;
    // The child is not reaped before Kill, so its id cannot have been reused here.
    // Through syscall: glibc 2.36's <sys/pidfd.h> cannot be used from C++.
    FExitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return true;
}

int TChildProcess::Kill()
{
    if (FPid <= 0) return -1;
    kill(FPid, SIGKILL);
    int status = -1;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    if (FExitFd >= 0) close(FExitFd);
    FExitFd = -1;
    FPid = -1;
    return status;
}

std::string ExecutableDir()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    std::string dir(path, static_cast<size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1);
}
