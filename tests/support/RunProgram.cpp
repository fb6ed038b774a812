#include "tests/support/RunProgram.h"

#include "tests/support/WaitUntil.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Resident memory of a running process, 0 once it is gone.
int64_t Rss(pid_t pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

std::vector<char*> Pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// One end of a pipe, closed once when it goes or when the test is done with it.
class TEnd {
public:
    explicit TEnd(int fd = -1) : FFd(fd) {}
    ~TEnd() { Close(); }
    TEnd(const TEnd&) = delete;
    TEnd& operator=(const TEnd&) = delete;
    int Fd() const { return FFd; }
    void Close()
    {
        if (FFd >= 0) close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

struct TPipeEnds {
    TEnd Read, Write;
};

TPipeEnds MakePipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    return {TEnd(fds[0]), TEnd(fds[1])};
}

std::string Why(const TRun& run, const TRunLimits& limits, size_t lines)
{
    if (run.PeakRss > limits.Rss) return "memory limit";
    if (limits.StopAfterLines != 0 && lines >= limits.StopAfterLines) return "line limit";
    if (run.Elapsed > limits.Time) return "time limit";
    return "";
}

} // namespace

TRun RunProgram(const std::vector<std::string>& argv, const std::string& input, const TRunLimits& limits)
{
    TPipeEnds in = MakePipe(), out = MakePipe(), err = MakePipe();
    std::vector<char*> args = Pointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.Read.Fd(), 0);
    posix_spawn_file_actions_adddup2(&actions, out.Write.Fd(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.Write.Fd(), 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copies: the end of its output shows as the end of input.
    in.Read.Close();
    out.Write.Close();
    err.Write.Close();
    if (rc != 0) throw std::runtime_error("cannot run " + argv[0]);

    TRun run;
    size_t written = 0, lines = 0;
    signal(SIGPIPE, SIG_IGN);
    if (input.empty()) in.Write.Close();
    TEnd* ends[3] = {&in.Write, &out.Read, &err.Read};
    const auto start = Clock::now();
    Clock::time_point killed{};
    while (ends[0]->Fd() >= 0 || ends[1]->Fd() >= 0 || ends[2]->Fd() >= 0) {
        pollfd fds[3] = {{ends[0]->Fd(), POLLOUT, 0}, {ends[1]->Fd(), POLLIN, 0}, {ends[2]->Fd(), POLLIN, 0}};
        const int ready = poll(fds, 3, 10);
        run.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        run.PeakRss = std::max(run.PeakRss, Rss(pid));
        if (run.Stopped.empty() && !(run.Stopped = Why(run, limits, lines)).empty()) {
            kill(pid, SIGKILL);
            killed = Clock::now();
        }
        // A killed program's own children may hold its output open: what came is enough.
        if (!run.Stopped.empty() && Clock::now() - killed > 2s) break;
        if (ready <= 0) continue;
        if (fds[0].revents != 0) {
            const ssize_t n = write(fds[0].fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n <= 0 || written == input.size()) ends[0]->Close();
        }
        for (int i = 1; i < 3; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ends[i]->Close();
                continue;
            }
            (i == 1 ? run.Out : run.Err).append(buffer, static_cast<size_t>(n));
            if (i == 1) lines += static_cast<size_t>(std::count(buffer, buffer + n, '\n'));
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    run.ExitCode = run.Stopped.empty() && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string LastLine(const std::string& output)
{
    const std::string trimmed = output.substr(0, output.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

TBackground::TBackground(const std::vector<std::string>& argv, const std::filesystem::path& output,
                         const std::vector<std::string>& environment)
{
    std::vector<char*> args = Pointers(argv), envp = Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawnp(&FPid, args[0], &actions, nullptr, args.data(),
                                environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

TBackground::~TBackground()
{
    if (Running()) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
}

bool TBackground::Running()
{
    if (FPid > 0 && waitpid(FPid, &FStatus, WNOHANG) == FPid) FPid = -1;
    return FPid > 0;
}

int TBackground::Wait()
{
    if (!WaitUntil([this] { return !Running(); }, 60s)) return -1;
    return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
}
