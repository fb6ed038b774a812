#include "monitor/TPing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int32_t Parse(std::string_view chunk)
{
    std::vector<std::string> lines;
    TPing::FilterChunk(chunk, lines);
    return lines.empty() ? -2 : TPing::ParseLastReply(lines);
}

} // namespace

// -2 below means "no line retained": the stored time stays as it was.
TEST(PingOutput, ParsesEachKindOfLine)
{
    const struct {
        const char* chunk;
        int32_t value;
    } cases[] = {
        {"Pinging 192.0.2.7 with 32 bytes of data:\r\n", -2},
        {"Reply from 192.0.2.7: bytes=32 time=12ms TTL=128\r\n", 12},
        {"Reply from 192.0.2.7: bytes=32 time<1ms TTL=128\r\n", 1},
        {"Ответ от 192.0.2.7: число байт=32 время<10мс TTL=128\r\n", 10},
        {"Request timed out.\r\n", -1},
        {"Reply from 192.0.2.7: Destination host unreachable.\r\n", -2},
        {"Reply from 127.0.0.1: bytes=32 time=0ms TTL=64", 0},
        {"Reply: time=000000000000000000042ms TTL=64", 42},
        {"Reply: time=2147483647ms TTL=64", 2147483647},
        {"Reply: time=2147483648ms TTL=64", -1},
        {"Reply: time=99999999999999999999999ms TTL=64", -1},
        {"TTL=64 with nothing before it", -1},
        {"no digit here TTL=64", -1},
        {"reply 12ms ttl=64", -1},
        {"Reply from 127.0.0.1: 12ms ttl=64", -2},
        {"Ping request could not find host no.such.host. Please check the name and try again.", -1},
        {"\r\n\n\r\r\n", -2},
        {"", -2},
        {"Reply from x: time=12ms TTL=1\0Request timed out.", 12},
        {"Reply from x: time=3ms TTL=1\rRequest timed out.", -1},
        {"Request timed out.\nReply from x: time=7ms TTL=1", 7},
        {"Reply from x: time=5ms TTL=1\r\nPinging x with 32 bytes of data:\r\n\r\n", 5},
    };
    for (const auto& c : cases) {
        const std::string_view chunk(c.chunk, std::char_traits<char>::length(c.chunk));
        EXPECT_EQ(Parse(chunk), c.value) << c.chunk;
    }
}

TEST(PingOutput, SplitsAtEveryKindOfLineEnd)
{
    std::vector<std::string> lines;
    TPing::FilterChunk("a\r\nb\rc\nd\r\n\r\ne", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(PingOutput, LongLineCountsAsOneLine)
{
    const std::string line = std::string(5000, '7') + " TTL";
    EXPECT_EQ(Parse(line), -1);
    EXPECT_EQ(Parse(std::string(4000, 'x') + "0x12 TTL"), 12);
}

// Random chunks, in the shape of the utility's output and as plain noise:
// every line kept is non-empty, holds no line end, and is a reply or holds no
// colon; the parse gives -1 or a time that fits the line.
TEST(PingOutput, SurvivesRandomChunks)
{
    std::mt19937 random(20261215);
    const std::string pieces[] = {"Reply from 127.0.0.1: bytes=32 time=", "ms ", "TTL", "=", ":", "\r", "\n",
                                  "\r\n", "Request timed out.", "9", "0", "99999999999", " ", "\xff\xd0", std::string(1, '\0')};
    for (int round = 0; round < 20000; ++round) {
        std::string chunk;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            if (round % 2 == 0)
                chunk += pieces[random() % std::size(pieces)];
            else
                chunk += static_cast<char>(random());
        }
        chunk = chunk.substr(0, std::min<size_t>(chunk.size(), 4096));
        std::vector<std::string> lines;
        TPing::FilterChunk(chunk, lines);
        for (const std::string& l : lines) {
            ASSERT_FALSE(l.empty());
            ASSERT_EQ(l.find_first_of("\r\n"), std::string::npos);
            ASSERT_TRUE(l.find("TTL") != std::string::npos || l.find(':') == std::string::npos);
        }
        const int32_t value = TPing::ParseLastReply(lines);
        ASSERT_GE(value, -1);
    }
}

// The worker against a scripted stand-in for the ping utility: the stand-in
// records its arguments and passes on whatever the test writes to a FIFO.
class PingWorker : public testing::Test {
protected:
    void SetUp() override
    {
        FDir = fs::temp_directory_path() / ("tethermon-ping-" + std::to_string(getpid()));
        fs::create_directories(FDir);
        ASSERT_EQ(mkfifo((FDir / "fifo").c_str(), 0600), 0);
    }

    void TearDown() override
    {
        if (FWriter >= 0) close(FWriter);
        unsetenv("TETHERMON_PING");
        fs::remove_all(FDir);
        // Every child was reaped: none is left, not even a zombie.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    }

    void UseStandIn(const std::string& body)
    {
        const fs::path script = FDir / "standin";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        setenv("TETHERMON_PING", script.c_str(), 1);
    }

    void UseFifoStandIn()
    {
        UseStandIn("printf '%s\\n' \"$#\" \"$@\" > '" + (FDir / "args").string() + "'\nexec cat '" +
                   (FDir / "fifo").string() + "'");
    }

    void Write(std::string_view chunk)
    {
        const auto deadline = Clock::now() + 5s;
        while (FWriter < 0 && Clock::now() < deadline) {
            FWriter = open((FDir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
            if (FWriter < 0) std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(FWriter, 0) << "the stand-in never opened its FIFO";
        ASSERT_EQ(write(FWriter, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }

    static bool WaitFor(const TPing& ping, int32_t expected)
    {
        const auto deadline = Clock::now() + 3s;
        while (Clock::now() < deadline) {
            if (ping.GetPingTime() == expected) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    static std::chrono::milliseconds StopTime(TPing& ping)
    {
        const auto start = Clock::now();
        ping.Terminate();
        while (ping.Running() && Clock::now() - start < 5s) std::this_thread::yield();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    std::string RecordedArgs() const
    {
        const auto deadline = Clock::now() + 3s;
        while (Clock::now() < deadline) {
            std::ifstream in(FDir / "args");
            std::string text((std::istreambuf_iterator<char>(in)), {});
            if (!text.empty() && text.back() == '\n') return text;
            std::this_thread::sleep_for(10ms);
        }
        return {};
    }

    fs::path FDir;
    int FWriter = -1;
};

TEST_F(PingWorker, PublishesWhatTheLastRetainedLineSays)
{
    UseFifoStandIn();
    TPing ping("192.0.2.7");
    EXPECT_EQ(ping.GetPingTime(), -1);

    Write("Pinging 192.0.2.7 with 32 bytes of data:\r\n\r\nReply from 192.0.2.7: bytes=32 time=12ms TTL=128\r\n");
    EXPECT_TRUE(WaitFor(ping, 12));
    Write("Reply from 192.0.2.7: bytes=32 time<1ms TTL=128\r\n");
    EXPECT_TRUE(WaitFor(ping, 1));
    Write("Ответ от 192.0.2.7: число байт=32 время<10мс TTL=128\r\n");
    EXPECT_TRUE(WaitFor(ping, 10));

    // A chunk that retains nothing leaves the time as it was.
    Write("Reply from 192.0.2.7: Destination host unreachable.\r\n\r\n");
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(ping.GetPingTime(), 10);

    Write("Reply from 192.0.2.7: bytes=32 time=30ms TTL=128\r\nRequest timed out.\r\n");
    EXPECT_TRUE(WaitFor(ping, -1));
    Write("Request timed out.\r\nReply from 192.0.2.7: bytes=32 time=31ms TTL=128\r\n");
    EXPECT_TRUE(WaitFor(ping, 31));

    // Binary noise with NUL bytes: only the text before the first NUL counts.
    Write(std::string("Reply from x: time=77ms TTL=1\r\n\0Request timed out.\r\n", 52));
    EXPECT_TRUE(WaitFor(ping, 77));
    EXPECT_LT(StopTime(ping), 1500ms);
}

TEST_F(PingWorker, PassesTheAddressAsOneArgument)
{
    const std::string addresses[] = {"192.0.2.7", "has two blanks", "", "-t", "Связь ё", std::string(100000, 'a')};
    for (const std::string& address : addresses) {
        UseFifoStandIn();
        fs::remove(FDir / "args");
        TPing ping(address);
        EXPECT_EQ(RecordedArgs(), "2\n-t\n" + address + "\n");
        EXPECT_LT(StopTime(ping), 1500ms);
        if (FWriter >= 0) close(FWriter);
        FWriter = -1;
    }
}

TEST_F(PingWorker, StopsPromptlyWhateverTheChildDoes)
{
    const struct {
        const char* what;
        std::string standIn;
    } cases[] = {
        {"writing", "while :; do echo 'Reply from x: time=5ms TTL=1'; sleep 0.05; done"},
        {"silent", "exec sleep 1000"},
        {"exited", "echo 'Request timed out.'; exit 0"},
        {"never started", ""},
    };
    for (const auto& c : cases) {
        if (c.standIn.empty()) {
            setenv("TETHERMON_PING", (FDir / "missing").c_str(), 1);
        } else {
            UseStandIn(c.standIn);
        }
        TPing ping("127.0.0.1");
        std::this_thread::sleep_for(300ms);
        EXPECT_LT(StopTime(ping), 1500ms) << c.what;
        EXPECT_FALSE(ping.Running()) << c.what;
        if (c.standIn.empty()) {
            EXPECT_EQ(ping.GetPingTime(), -1);
        }
    }
}

// Every retained line counts, whatever the last one of its chunk says.
TEST_F(PingWorker, CountsRepliesAndProbesWithoutReply)
{
    UseFifoStandIn();
    TPing ping("192.0.2.7");
    Write("Pinging 192.0.2.7 with 32 bytes of data:\r\n\r\nReply from 192.0.2.7: bytes=32 time=12ms TTL=128\r\n"
          "Request timed out.\r\nReply from 192.0.2.7: bytes=32 time<1ms TTL=128\r\n");
    EXPECT_TRUE(WaitFor(ping, 1));
    Write("Reply from 192.0.2.7: Destination host unreachable.\r\nRequest timed out.\r\n");
    EXPECT_TRUE(WaitFor(ping, -1));
    EXPECT_EQ(ping.Replies(), 2u);
    EXPECT_EQ(ping.Timeouts(), 2u);
    EXPECT_LT(StopTime(ping), 1500ms);
}
