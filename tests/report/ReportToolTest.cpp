// tethermon-report on hand-made journals: its three formats, damaged lines,
// an open outage, date filters, the default journal and the plot.
#include "tests/report/ReportTool.h"
#include "tests/support/JournalText.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Two links: loopback down twice, once across midnight, then stopped;
// Шлюз found down by its first check, then lost and still down at the end.
// Line 6 is another program's.
const std::vector<std::string> Fixture = {
    "05.03.2024  07:00:00 - loopback, начало контроля связи", "",
    "05.03.2024  08:00:01 - loopback, статистика за последние 60 минут:",
    "                       минимум = 5, максимум = 17, среднее = 7", "",
    "garbage here",
    "05.03.2024  08:10:00 - loopback, статистика за последние 10 минут:",
    "                       минимум = 5, максимум = 300, среднее = 9", "",
    "05.03.2024  08:10:00 - loopback, связь прервалась", "",
    "05.03.2024  08:15:30 - loopback, связь восстановлена", "",
    "05.03.2024  23:50:00 - loopback, связь прервалась", "",
    "06.03.2024  00:20:00 - loopback, связь восстановлена", "",
    "06.03.2024  12:00:00 - loopback, статистика за последние 60 минут:",
    "                       минимум = 5, максимум = 17, среднее = 7", "",
    "06.03.2024  12:00:00 - loopback, завершение контроля связи", "",
    "07.03.2024  09:00:00 - Шлюз, начало контроля связи", "",
    "07.03.2024  09:00:30 - Шлюз, связь восстановлена", "",
    "07.03.2024  10:00:30 - Шлюз, связь прервалась", "",
};

const char* const SkippedLine6 = "tethermon-report: skipped 1 line of foreign or damaged text (line 6)\n";

class ReportTool : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(FJournal, Cp1251Lines(Fixture)); }

    TTempDir FDir;
    const std::string FJournal = FDir / "Ping.log";
};

} // namespace

TEST_F(ReportTool, PrintsOutagesDaysAndStatisticsAsText)
{
    const TRun run = Report({"--to", "2024-03-07", FJournal});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, SkippedLine6);
    EXPECT_EQ(run.Out, "Journal " + FJournal + "\n" + R"(Monitored from 2024-03-05 07:00:00 to 2024-03-08 00:00:00

Outages
Name      Start                End                  Duration  Ended
loopback  2024-03-05 08:10:00  2024-03-05 08:15:30   0:05:30  restored
loopback  2024-03-05 23:50:00  2024-03-06 00:20:00   0:30:00  restored
Шлюз      2024-03-07 09:00:00  2024-03-07 09:00:30   0:00:30  restored
Шлюз      2024-03-07 10:00:30  -                    13:59:30  still down

Down time and availability
Day         Name      Monitored      Down  Available
2024-03-05  loopback   17:00:00   0:15:30   98.480 %
2024-03-06  loopback   12:00:00   0:20:00   97.222 %
2024-03-07  Шлюз       15:00:00  14:00:00    6.666 %
Total       loopback   29:00:00   0:35:30   97.959 %
Total       Шлюз       15:00:00  14:00:00    6.666 %

Response-time statistics, ms
Period end           Name      Minutes  Minimum  Maximum  Average
2024-03-05 08:00:01  loopback       60        5       17        7
2024-03-05 08:10:00  loopback       10        5      300        9
2024-03-06 12:00:00  loopback       60        5       17        7
)");
}

TEST_F(ReportTool, PrintsCsvAndJson)
{
    const TRun csv = Report({"--format", "csv", "--to", "2024-03-07", FJournal});
    EXPECT_EQ(csv.ExitCode, 0);
    EXPECT_EQ(csv.Err, SkippedLine6);
    EXPECT_EQ(csv.Out,
              "record,name,start,end,down_s,ended,monitored_s,availability_percent,minutes,minimum_ms,maximum_ms,"
              "average_ms\r\n"
              "outage,loopback,2024-03-05 08:10:00,2024-03-05 08:15:30,330,restored,,,,,,\r\n"
              "outage,loopback,2024-03-05 23:50:00,2024-03-06 00:20:00,1800,restored,,,,,,\r\n"
              "outage,Шлюз,2024-03-07 09:00:00,2024-03-07 09:00:30,30,restored,,,,,,\r\n"
              "outage,Шлюз,2024-03-07 10:00:30,,50370,open,,,,,,\r\n"
              "day,loopback,2024-03-05,2024-03-06,930,,61200,98.480,,,,\r\n"
              "day,loopback,2024-03-06,2024-03-07,1200,,43200,97.222,,,,\r\n"
              "day,Шлюз,2024-03-07,2024-03-08,50400,,54000,6.666,,,,\r\n"
              "total,loopback,2024-03-05 07:00:00,2024-03-08 00:00:00,2130,,104400,97.959,,,,\r\n"
              "total,Шлюз,2024-03-05 07:00:00,2024-03-08 00:00:00,50400,,54000,6.666,,,,\r\n"
              "statistics,loopback,2024-03-05 07:00:01,2024-03-05 08:00:01,,,,,60,5,17,7\r\n"
              "statistics,loopback,2024-03-05 08:00:00,2024-03-05 08:10:00,,,,,10,5,300,9\r\n"
              "statistics,loopback,2024-03-06 11:00:00,2024-03-06 12:00:00,,,,,60,5,17,7\r\n");

    const TRun json = Report({"--format", "json", "--to", "2024-03-07", FJournal});
    EXPECT_EQ(json.ExitCode, 0);
    EXPECT_EQ(json.Err, SkippedLine6);
    EXPECT_EQ(json.Out, "{\n  \"journal\": \"" + FJournal + "\",\n" + R"(  "from": "2024-03-05 07:00:00",
  "to": "2024-03-08 00:00:00",
  "skipped_lines": 1,
  "outages": [
    {"name": "loopback", "start": "2024-03-05 08:10:00", "end": "2024-03-05 08:15:30", "duration_s": 330, "ended": "restored"},
    {"name": "loopback", "start": "2024-03-05 23:50:00", "end": "2024-03-06 00:20:00", "duration_s": 1800, "ended": "restored"},
    {"name": "Шлюз", "start": "2024-03-07 09:00:00", "end": "2024-03-07 09:00:30", "duration_s": 30, "ended": "restored"},
    {"name": "Шлюз", "start": "2024-03-07 10:00:30", "end": null, "duration_s": 50370, "ended": "open"}
  ],
  "days": [
    {"day": "2024-03-05", "name": "loopback", "monitored_s": 61200, "down_s": 930, "availability_percent": 98.480},
    {"day": "2024-03-06", "name": "loopback", "monitored_s": 43200, "down_s": 1200, "availability_percent": 97.222},
    {"day": "2024-03-07", "name": "Шлюз", "monitored_s": 54000, "down_s": 50400, "availability_percent": 6.666}
  ],
  "totals": [
    {"name": "loopback", "monitored_s": 104400, "down_s": 2130, "availability_percent": 97.959},
    {"name": "Шлюз", "monitored_s": 54000, "down_s": 50400, "availability_percent": 6.666}
  ],
  "statistics": [
    {"name": "loopback", "start": "2024-03-05 07:00:01", "end": "2024-03-05 08:00:01", "minutes": 60, "minimum_ms": 5, "maximum_ms": 17, "average_ms": 7},
    {"name": "loopback", "start": "2024-03-05 08:00:00", "end": "2024-03-05 08:10:00", "minutes": 10, "minimum_ms": 5, "maximum_ms": 300, "average_ms": 9},
    {"name": "loopback", "start": "2024-03-06 11:00:00", "end": "2024-03-06 12:00:00", "minutes": 60, "minimum_ms": 5, "maximum_ms": 17, "average_ms": 7}
  ]
}
)");
    const TRun parsed = RunProgram({TETHERMON_PYTHON, "-c", "import json, sys; json.load(sys.stdin)"}, json.Out);
    EXPECT_EQ(parsed.ExitCode, 0) << parsed.Err;
}

// One day, in either way of writing a date: the outage that crosses into it
// is shown whole, while the day counts only its own part.
TEST_F(ReportTool, DatesChooseTheDays)
{
    for (const auto& [from, to] : {std::pair{"2024-03-06", "2024-03-06"}, std::pair{"06.03.2024", "06.03.2024"}}) {
        const TRun run = Report({"--format", "csv", "--from", from, "--to", to, FJournal});
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Out,
                  "record,name,start,end,down_s,ended,monitored_s,availability_percent,minutes,minimum_ms,"
                  "maximum_ms,average_ms\r\n"
                  "outage,loopback,2024-03-05 23:50:00,2024-03-06 00:20:00,1800,restored,,,,,,\r\n"
                  "day,loopback,2024-03-06,2024-03-07,1200,,43200,97.222,,,,\r\n"
                  "total,loopback,2024-03-06 00:00:00,2024-03-06 12:00:00,1200,,43200,97.222,,,,\r\n"
                  "statistics,loopback,2024-03-06 11:00:00,2024-03-06 12:00:00,,,,,60,5,17,7\r\n");
    }
    const TRun later = Report({"--format", "csv", "--from", "2024-03-09", "--to", "2024-03-09", FJournal});
    EXPECT_EQ(later.Out.find("loopback"), std::string::npos) << later.Out;
    EXPECT_NE(later.Out.find("outage,Шлюз,2024-03-07 10:00:30,,"), std::string::npos) << later.Out;
    EXPECT_NE(later.Out.find("day,Шлюз,2024-03-09,2024-03-10,86400,,86400,0.000"), std::string::npos) << later.Out;

    const TRun before = Report({"--to", "2024-03-04", FJournal});
    EXPECT_EQ(before.ExitCode, 0);
    EXPECT_EQ(before.Out, "Journal " + FJournal +
                              "\nNothing was monitored in the period.\n\nOutages\nnone\n\n"
                              "Down time and availability\nnone\n\nResponse-time statistics, ms\nnone\n");
}

// Without --to an outage still open at the journal's end lasts until now.
TEST_F(ReportTool, AnOpenOutageLastsUntilNow)
{
    const std::time_t lost = std::time(nullptr) - 7200;
    std::tm t{};
    localtime_r(&lost, &t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y  %H:%M:%S", &t);
    WriteFile(FJournal, Cp1251Lines({std::string(stamp) + " - gw, связь прервалась", ""}));
    const TRun run = Report({"--format", "csv", FJournal});
    EXPECT_EQ(run.ExitCode, 0);
    const std::string line = run.Out.substr(run.Out.find("\noutage,") + 1);
    int64_t seconds = 0;
    char ended[16] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "outage,gw,%*[0-9: -],,%ld,%15[a-z]", &seconds, ended), 2) << run.Out;
    EXPECT_STREQ(ended, "open");
    EXPECT_GE(seconds, 7200);
    EXPECT_LT(seconds, 7260);
}

TEST_F(ReportTool, SkipsWhatIsNoJournalAndNeverStops)
{
    WriteFile(FJournal, RandomBytes(100'000, 7) + Cp1251Lines(Fixture) + std::string("\0\0\0\r\n", 5));
    const TRun run = Report({"--to", "2024-03-07", FJournal});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Err.find("tethermon-report: skipped "), std::string::npos) << run.Err;
    EXPECT_NE(run.Out.find("Шлюз      2024-03-07 10:00:30  -                    13:59:30  still down"),
              std::string::npos)
        << run.Out;

    WriteFile(FJournal, "");
    const TRun empty = Report({FJournal});
    EXPECT_EQ(empty.ExitCode, 0);
    EXPECT_EQ(empty.Err, "");
    EXPECT_NE(empty.Out.find("Nothing was monitored"), std::string::npos);
}

TEST_F(ReportTool, ReadsTheJournalBesideItselfByDefault)
{
    fs::create_directories(FDir.Path() / "bin");
    fs::copy_file(REPORT_TOOL, FDir.Path() / "bin" / "tethermon-report");
    WriteFile(FDir / "bin/Ping.log", Cp1251Lines(Fixture));
    const TRun run = RunProgram({FDir / "bin/tethermon-report", "--to", "2024-03-07"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out.substr(0, run.Out.find('\n')), "Journal " + (FDir / "bin/Ping.log"));
    EXPECT_NE(run.Out.find("Total       loopback   29:00:00   0:35:30   97.959 %"), std::string::npos) << run.Out;
}

TEST_F(ReportTool, RefusesBadArgumentsAndReportsWhatItCannotRead)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--from"},
        {"--from", "2024-02-30"},
        {"--from", "2024-3-5"},
        {"--from", "5.3.2024"},
        {"--from", "2024-03-05x"},
        {"--to", "yesterday"},
        {"--from", "2024-03-06", "--to", "2024-03-05"},
        {"--format", "xml"},
        {"--verbose"},
        {"-x"},
        {FJournal, FJournal},
    };
    for (const auto& args : bad) {
        const TRun run = Report(args);
        EXPECT_EQ(run.ExitCode, 2) << testing::PrintToString(args);
        EXPECT_EQ(run.Out, "") << testing::PrintToString(args);
        EXPECT_NE(run.Err.find("usage: tethermon-report"), std::string::npos) << run.Err;
    }

    const TRun help = Report({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out.find("usage: tethermon-report"), 0u) << help.Out;
    const TRun version = Report({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "tethermon-report " TETHERMON_VERSION "\n");

    const TRun missing = Report({FDir / "none.log"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_EQ(missing.Out, "");
    EXPECT_EQ(missing.Err, "tethermon-report: cannot read " + (FDir / "none.log") + ": No such file or directory\n");

    const TRun unwritable = Report({"--plot", FDir / "no/such/folder.svg", FJournal});
    EXPECT_EQ(unwritable.ExitCode, 1);
    EXPECT_NE(unwritable.Err.find("cannot write " + (FDir / "no/such/folder.svg")), std::string::npos);
}

// The plot is well-formed XML to Python's parser, with a band for each
// outage, whatever the display names hold.
TEST_F(ReportTool, DrawsAWellFormedPlot)
{
    std::vector<std::string> lines = Fixture;
    lines.insert(lines.end(), {"07.03.2024  11:00:00 - A&B <\"x\">, начало контроля связи", "",
                               "07.03.2024  11:30:00 - A&B <\"x\">, связь прервалась", ""});
    WriteFile(FJournal, Cp1251Lines(lines));
    const struct {
        std::vector<std::string> Args;
        const char* Drawn;
    } cases[] = {
        {{"--to", "2024-03-07"}, "svg outages=5 unmonitoreds=1 averages=2 ranges=2\n"},
        {{"--from", "2024-03-06", "--to", "2024-03-06"}, "svg outages=1 unmonitoreds=0 averages=1 ranges=1\n"},
        {{"--to", "2024-03-01"}, "svg outages=0 unmonitoreds=0 averages=0 ranges=0\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--plot", FDir / "plot.svg", FJournal});
        const TRun run = Report(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        const TRun check = RunProgram({TETHERMON_PYTHON, CHECK_SVG, FDir / "plot.svg"});
        EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
        EXPECT_EQ(check.Out, c.Drawn) << testing::PrintToString(c.Args);
    }
}
