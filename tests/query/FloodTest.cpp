// A burst of 10,000 queries from one asker (quality_flood, a process of its
// own): the window keeps ticking while it answers every one, and the real
// program's memory stays where it was.
#include "tests/support/EventLoop.h"
#include "tests/query/MonitorRun.h"
#include "tests/support/ScriptedServer.h"
#include "window/PngMain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> Flood = {FLOOD_TOOL, "256", "10000"};

} // namespace

TEST(QueryFlood, TicksGoOnWhileEveryQueryIsAnswered)
{
    TTempDir dir;
    fs::create_directories(dir.Path() / "config");
    std::ofstream(dir.Path() / "config" / "tethermon.conf")
        << "[TForm1]\nPingAddress_Text=127.0.0.1\nSMTPServer_Text=127.0.0.1\n";
    setenv("XDG_CONFIG_HOME", (dir.Path() / "config").c_str(), 1);
    const fs::path standIn = dir.Path() / "ping";
    std::ofstream(standIn) << "#!/bin/sh\nwhile :; do echo 'Reply from 127.0.0.1: bytes=32 time=7ms TTL=64'; sleep 0.2; done\n";
    fs::permissions(standIn, fs::perms::owner_all);
    setenv("TETHERMON_PING", standIn.c_str(), 1);

    TScriptedServer mail(SmtpPort);
    const std::string folder = dir.Path().string() + "/";
    TForm1 form({folder, folder});
    std::vector<Clock::time_point> ticks;
    QObject::connect(form.Timer, &QTimer::timeout, [&ticks] { ticks.push_back(Clock::now()); });
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 2; }));

    const size_t before = ticks.size();
    TBackground flood(Flood, dir.Path() / "flood.out");
    ASSERT_TRUE(PumpUntil([&] { return !flood.Running(); }));
    const size_t during = ticks.size();
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() > during; }));

    EXPECT_EQ(flood.Wait(), 0);
    const std::string text = ReadFile(dir / "flood.out");
    EXPECT_TRUE(text.starts_with("answered 10000 in ")) << text;
    Clock::duration longest{};
    for (size_t i = before; i < ticks.size(); ++i) longest = std::max(longest, ticks[i] - ticks[i - 1]);
    EXPECT_LT(longest, std::chrono::seconds(2)) << text;
    EXPECT_EQ(form.Quality(), 1);
}

TEST(QueryFlood, LeavesTheProgramsMemoryAsItWas)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine";
#endif
    TScriptedServer mail(SmtpPort);
    TMonitorRun monitor({});
    ASSERT_EQ(AskUntil({"127.0.0.1"}, "1 7\n"), "1 7\n");
    // The first bursts set the high-water marks of the queues between the bus
    // and the window, which depend on how far the window falls behind; after
    // them, 50,000 more queries must not leave more than a few bytes apiece.
    const auto flood = [] {
        const TRun run = RunProgram(Flood);
        ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    };
    for (int i = 0; i < 2; ++i) flood();
    const size_t before = monitor.ResidentKiB();
    for (int i = 0; i < 5; ++i) flood();
    const size_t after = monitor.ResidentKiB();
    EXPECT_LT(after, before + 4096) << before << " KiB before, " << after << " KiB after";
    EXPECT_EQ(AskUntil({"127.0.0.1"}, "1 7\n"), "1 7\n");
    EXPECT_EQ(monitor.Stop(), 0);
}
