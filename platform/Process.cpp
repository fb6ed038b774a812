#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

extern char** environ;

TPipe::TPipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
        FRead = fds[0];
        FWrite = fds[1];
    }
}

TPipe::~TPipe()
{
    if (FRead >= 0) close(FRead);
    if (FWrite >= 0) close(FWrite);
}

size_t TPipe::Read(char* buffer, size_t size) const
{
    ssize_t n;
    while ((n = read(FRead, buffer, size)) < 0 && errno == EINTR) {
    }
    return n > 0 ? static_cast<size_t>(n) : 0;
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

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          int stdoutFd)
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
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    FPid = pid;
    return true;
}

void TChildProcess::Kill()
{
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    while (waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
}

std::string ExecutableDir()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    std::string dir(path, static_cast<size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1);
}
