#include "monitor/TOptions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

TOptions ReadFrom(const char* contents, const std::string& address = "127.0.0.1")
{
    const auto path = std::filesystem::temp_directory_path() / ("tethermon-ini-" + std::to_string(getpid()));
    std::ofstream(path, std::ios::binary) << contents;
    TOptions options = TOptions::Read(path.string(), address);
    std::filesystem::remove(path);
    return options;
}

} // namespace

TEST(Options, AMissingFileGivesTheDefaults)
{
    const TOptions options = TOptions::Read("/nonexistent/Ping.ini", "127.0.0.1");
    EXPECT_EQ(options.GoodLimit, 50);
    EXPECT_EQ(options.BadLimit, 200);
    EXPECT_EQ(options.DisplayName, "127.0.0.1");
}

TEST(Options, ReadsTheLimitsAndKeepsTheDefaultForABadNumber)
{
    const struct {
        const char* ini;
        int32_t good;
        int32_t bad;
    } cases[] = {
        {"[Channel quality]\nGood=30\nBad=100\n", 30, 100},
        {"[CHANNEL QUALITY]\r\n  good = 30 \r\nBAD=100\r\n", 30, 100},
        {"[Channel quality]\nGood=fast\nBad=\n", 50, 200},
        {"[Channel quality]\nGood=12ms\nBad=0x10\n", 50, 200},
        {"[Channel quality]\nGood=2147483648\nBad=-2147483648\n", 50, INT32_MIN},
        {"[Channel quality]\nGood=+8\nBad=-1\n", 8, -1},
        {"Good=30\n[Other]\nBad=100\n", 50, 200},
    };
    for (const auto& c : cases) {
        const TOptions options = ReadFrom(c.ini);
        EXPECT_EQ(options.GoodLimit, c.good) << c.ini;
        EXPECT_EQ(options.BadLimit, c.bad) << c.ini;
    }
}

TEST(Options, NamesTheAddressAsWrittenInTheFile)
{
    const struct {
        const char* ini;
        const char* address;
        const char* name;
    } cases[] = {
        {"[Names]\n127.0.0.1=Шлюз\n", "127.0.0.1", "Шлюз"},
        {"\xEF\xBB\xBF[Names]\r\n127.0.0.1 = Шлюз\r\n", "127.0.0.1", "Шлюз"},
        {"[Names]\n127.0.0.1=\xD8\xEB\xFE\xE7\n", "127.0.0.1", "Шлюз"}, // windows-1251
        {"[names]\nGATEWAY.local=GW\n", "gateway.LOCAL", "GW"},
        {"[Names]\n127.0.0.1=\n", "127.0.0.1", ""},
        {"[Names]\n127.0.0.1=\"Main link\"\n", "127.0.0.1", "Main link"},
        {"[Names]\n127.000.000.001=Other form\n", "127.0.0.1", "127.0.0.1"},
        {"[Other]\n127.0.0.1=Elsewhere\n", "127.0.0.1", "127.0.0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadFrom(c.ini, c.address).DisplayName, c.name) << c.ini;
}
