#include "tests/mail/TestProcess.h"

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

// Resident memory of a running process, 0 once it is gone.
int64_t Rss(pid_t pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

TRun RunProgram(const std::vector<std::string>& argv, const std::string& input, const TRunLimits& limits)
{
    // Raw pipes: the parent's ends are closed here as soon as they are done with.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) throw std::runtime_error("cannot run " + argv[0]);

    TRun run;
    size_t written = 0;
    signal(SIGPIPE, SIG_IGN);
    pollfd fds[3] = {{in[1], POLLOUT, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (input.empty()) {
        close(in[1]);
        fds[0].fd = -1;
    }
    const auto start = std::chrono::steady_clock::now();
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
        const int ready = poll(fds, 3, 10);
        run.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        run.PeakRss = std::max(run.PeakRss, Rss(pid));
        if (run.Stopped.empty() && (run.Elapsed > limits.Time || run.PeakRss > limits.Rss)) {
            run.Stopped = run.PeakRss > limits.Rss ? "memory limit" : "time limit";
            kill(pid, SIGKILL);
        }
        if (ready <= 0) continue;
        if (fds[0].revents != 0) {
            const ssize_t n = write(fds[0].fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n <= 0 || written == input.size()) {
                close(fds[0].fd);
                fds[0].fd = -1;
            }
        }
        for (int i = 1; i < 3; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
            } else
                (i == 1 ? run.Out : run.Err).append(buffer, static_cast<size_t>(n));
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void MakeCertificate(const std::string& folder, const std::string& name, const std::string& altName)
{
    const TRun run = RunProgram({TETHERMON_PYTHON, AIOSMTPD_PEER, "certificate", folder, name, altName});
    if (run.ExitCode != 0) throw std::runtime_error("cannot make a certificate: " + run.Err);
}

TRealSmtpServer::TRealSmtpServer(std::string folder, std::vector<std::string> options)
{
    options.insert(options.begin(), {AIOSMTPD_PEER, "serve", folder});
    if (!FProcess.Start(TETHERMON_PYTHON, options, FOutput.WriteEnd()))
        throw std::runtime_error("cannot start aiosmtpd");
    std::string line;
    pollfd p{FOutput.ReadEnd(), POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
        char buffer[64];
        const ssize_t n = read(FOutput.ReadEnd(), buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    FPort = std::atoi(line.c_str());
    if (FPort <= 0) throw std::runtime_error("aiosmtpd did not start: " + line);
}

std::string TRealSmtpServer::Check(const std::string& message, const std::vector<std::string>& files) const
{
    std::vector<std::string> argv{TETHERMON_PYTHON, AIOSMTPD_PEER, "check", message};
    argv.insert(argv.end(), files.begin(), files.end());
    const TRun run = RunProgram(argv);
    return run.ExitCode == 0 ? "" : run.Out + run.Err;
}
