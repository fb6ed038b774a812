// The real tethermon-ping, run as a child with its output on a pipe. Only
// 127.0.0.1 is ever probed; its silent case runs in a network namespace of its
// own where the loopback host ignores echo requests.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string PingPath = TETHERMON_PING_PATH;

struct TRun {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs the command for at most `limit`, gathering its output, then ends it.
TRun RunFor(const std::string& program, const std::vector<std::string>& args,
         std::chrono::milliseconds limit, size_t stopAfterLines = 0)
{
    TPipe out, err;
    TRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.WriteEnd(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.WriteEnd(), 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out.WriteEnd());
    close(err.WriteEnd());

    const auto deadline = Clock::now() + limit;
    pollfd fds[2] = {{out.ReadEnd(), POLLIN, 0}, {err.ReadEnd(), POLLIN, 0}};
    while (Clock::now() < deadline && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
        if (stopAfterLines != 0 &&
            static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')) >= stopAfterLines)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(fds, 2, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0)
                fds[i].fd = -1;
            else
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    return run;
}

} // namespace

TEST(PingUtility, RepliesFromLoopback)
{
    const TRun run = RunFor(PingPath, {"-t", "127.0.0.1"}, 5s, 3);
    EXPECT_TRUE(run.err.empty()) << run.err;
    const std::regex shape("Pinging 127\\.0\\.0\\.1 with 32 bytes of data:\r\n"
                           "(Reply from 127\\.0\\.0\\.1: bytes=32 time(<1|=[0-9]+)ms TTL=[0-9]+\r\n){2}");
    EXPECT_TRUE(std::regex_match(run.out, shape)) << run.out;
}

TEST(PingUtility, ProbesOncePerSecond)
{
    const auto start = Clock::now();
    const TRun run = RunFor(PingPath, {"-t", "localhost"}, 5s, 4);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(run.out.rfind("Pinging localhost [127.0.0.1] with 32 bytes of data:\r\n", 0), 0u) << run.out;
    EXPECT_GE(elapsed, 1900ms);
}

TEST(PingUtility, RefusesAnyOtherArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {}, {"127.0.0.1"}, {"-t"}, {"-x", "127.0.0.1"}, {"-t", "127.0.0.1", "extra"}, {"-n", "1", "127.0.0.1"}};
    for (const auto& args : cases) {
        const TRun run = RunFor(PingPath, args, 5s);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2);
        EXPECT_NE(run.err.find("usage: tethermon-ping -t ADDRESS"), std::string::npos);
        EXPECT_TRUE(run.out.empty());
    }
}

// Texts that cannot be host names are refused without asking any resolver.
TEST(PingUtility, ReportsAnUnknownHost)
{
    for (const std::string& address :
         std::vector<std::string>{"-t", "", "two words", "bad..name", std::string(100000, 'a')}) {
        const TRun run = RunFor(PingPath, {"-t", address}, 5s);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << address.substr(0, 20);
        EXPECT_EQ(run.out, "Ping request could not find host " + address +
                               ". Please check the name and try again.\r\n");
    }
}

TEST(PingUtility, ReportsTimeOutsAfterFourSeconds)
{
    const auto start = Clock::now();
    const TRun run = RunFor("unshare", {"-n", "sh", "-c",
                                     "ip link set lo up && echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all && "
                                     "exec \"$0\" -t 127.0.0.1", PingPath},
                         7s, 2);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(run.out, "Pinging 127.0.0.1 with 32 bytes of data:\r\nRequest timed out.\r\n") << run.err;
    EXPECT_GE(elapsed, 3900ms);
}
