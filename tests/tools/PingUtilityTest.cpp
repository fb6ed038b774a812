// The real tethermon-ping, run as a child with its output on a pipe, in the
// namespaces of tests/netns-run: only loopback (127.0.0.1 and ::1) is
// ever probed, and names come from a private hosts file. Cases that change the
// system's settings run in a further network namespace of their own.
#include "tests/support/PingWorkerRun.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <chrono>
#include <regex>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string PingPath = TETHERMON_PING_PATH;

// Runs the command for at most `limit`, or until its output holds so many lines, gathering its output.
TRun RunFor(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit,
            size_t stopAfterLines = 0)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, "", {.Time = limit, .StopAfterLines = stopAfterLines});
}

// Runs the utility with ADDRESS in a network namespace of its own, after the
// shell commands of setup (which may use "$0" for the utility).
TRun RunInNamespace(const std::string& setup, const std::string& address, std::chrono::milliseconds limit,
                    size_t stopAfterLines)
{
    return RunFor("unshare", {"-n", "sh", "-c", "ip link set lo up && " + setup, PingPath, address}, limit,
                  stopAfterLines);
}

// The first address that the resolver gives for name, as text.
std::string FirstAddressOf(const std::string& name)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return "";
    char text[NI_MAXHOST] = "";
    getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    freeaddrinfo(found);
    return text;
}

std::string Quoted(const std::string& text) { return std::regex_replace(text, std::regex("[.\\[\\]]"), "\\$&"); }

// What the utility writes for two replies from address, named as name.
std::regex TwoReplies(const std::string& name, const std::string& address)
{
    const std::string banner = name == address ? Quoted(address) : Quoted(name) + " \\[" + Quoted(address) + "\\]";
    return std::regex("Pinging " + banner + " with 32 bytes of data:\r\n(Reply from " + Quoted(address) +
                      ": bytes=32 time(<1|=[0-9]+)ms TTL=64\r\n){2}");
}

} // namespace

// Over IPv4 and IPv6, through an unprivileged datagram socket (allowed by
// ping_group_range, raw sockets out of reach) and through a raw one (as root,
// datagram sockets refused); over IPv6 the hop limit stands for TTL.
TEST(PingUtility, RepliesFromLoopback)
{
    const std::string datagram = "echo '0 2147483647' > /proc/sys/net/ipv4/ping_group_range && "
                                 "exec setpriv --bounding-set=-net_raw -- \"$0\" -t \"$1\"";
    const std::string raw = "echo '1 0' > /proc/sys/net/ipv4/ping_group_range && exec \"$0\" -t \"$1\"";
    for (const std::string address : {"127.0.0.1", "::1"}) {
        for (const std::string& setup : {datagram, raw}) {
            const TRun run = RunInNamespace(setup, address, 5s, 3);
            EXPECT_TRUE(run.Err.empty()) << run.Err;
            EXPECT_TRUE(std::regex_match(run.Out, TwoReplies(address, address))) << setup << "\n" << run.Out;
        }
    }
}

// A name is probed at the first address the resolver gives, of either family.
TEST(PingUtility, ProbesTheFirstAddressOfAName)
{
    ASSERT_FALSE(TestHostsFile().empty()) << "run under tests/netns-run";
    AddHost("127.0.0.1", "four.test");
    AddHost("::1", "six.test");
    const struct {
        std::string name, address;
    } cases[] = {
        {"four.test", "127.0.0.1"},
        {"six.test", "::1"},
        {"localhost", FirstAddressOf("localhost")},
        {"0:0::1", "::1"},
        {"127.1", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        const TRun run = RunFor(PingPath, {"-t", c.name}, 5s, 3);
        EXPECT_TRUE(std::regex_match(run.Out, TwoReplies(c.name, c.address))) << c.name << "\n" << run.Out << run.Err;
    }
}

TEST(PingUtility, ProbesOncePerSecond)
{
    const auto start = Clock::now();
    const TRun run = RunFor(PingPath, {"-t", "::1"}, 5s, 4);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(run.Out.rfind("Pinging ::1 with 32 bytes of data:\r\n", 0), 0u) << run.Out;
    EXPECT_GE(elapsed, 1900ms);
}

TEST(PingUtility, AnswersHelpAndVersion)
{
    const TRun help = RunFor(PingPath, {"--help"}, 5s);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out.rfind("usage: tethermon-ping -t ADDRESS\n", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("--version"), std::string::npos);
    EXPECT_TRUE(help.Err.empty());

    const TRun version = RunFor(PingPath, {"--version"}, 5s);
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "tethermon-ping " TETHERMON_VERSION "\n");
    EXPECT_TRUE(version.Err.empty());
}

TEST(PingUtility, RefusesAnyOtherArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {},         {"127.0.0.1"}, {"-t"}, {"-x", "127.0.0.1"}, {"-t", "127.0.0.1", "extra"}, {"-n", "1", "127.0.0.1"},
        {"--help", "-t"}, {"--version", "x"}, {"-h"}, {"--t", "127.0.0.1"}, {"-t", "::1", "--help"}};
    for (const auto& args : cases) {
        const TRun run = RunFor(PingPath, args, 5s);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_NE(run.Err.find("usage: tethermon-ping -t ADDRESS"), std::string::npos);
        EXPECT_TRUE(run.Out.empty());
    }
}

// Texts that cannot be host names are refused without asking any resolver;
// a name the hosts file lacks is not found.
TEST(PingUtility, ReportsAnUnknownHost)
{
    std::vector<std::string> addresses{"-t", "", "two words", "bad..name", "::g", "1::2::3", std::string(100000, 'a')};
    // A real name is looked up only where the hosts file is the test's own.
    if (!TestHostsFile().empty()) addresses.push_back("missing.test");
    for (const std::string& address : addresses) {
        const TRun run = RunFor(PingPath, {"-t", address}, 5s);
        EXPECT_EQ(run.ExitCode, 1) << address.substr(0, 20);
        EXPECT_EQ(run.Out, "Ping request could not find host " + address +
                               ". Please check the name and try again.\r\n");
    }
}

// The loopback host ignores echo requests in a namespace of the test's own.
TEST(PingUtility, ReportsTimeOutsAfterFourSeconds)
{
    const struct {
        std::string address, ignore;
    } cases[] = {
        {"127.0.0.1", "/proc/sys/net/ipv4/icmp_echo_ignore_all"},
        {"::1", "/proc/sys/net/ipv6/icmp/echo_ignore_all"},
    };
    for (const auto& c : cases) {
        const auto start = Clock::now();
        const TRun run = RunInNamespace("echo 1 > " + c.ignore + " && exec \"$0\" -t \"$1\"", c.address, 7s, 2);
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(run.Out, "Pinging " + c.address + " with 32 bytes of data:\r\nRequest timed out.\r\n") << run.Err;
        EXPECT_GE(elapsed, 3900ms);
    }
}

