// tethermon-report on journals that are hard on it: outages across the
// changes of the clocks, a journal of nothing but line ends, and one whose
// few entries span millennia. Memory is the kernel's count of the program's
// peak, a bound that no busy machine can break.
#include "tests/journal/TestZone.h"
#include "tests/report/ReportTool.h"
#include "tests/support/JournalText.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

struct TMeasured {
    int ExitCode = -1;
    int64_t PeakKiB = 0;
};

// Runs tethermon-report with its standard output into a file, and takes its
// peak resident memory from the kernel when it ends.
TMeasured MeasureReport(std::vector<std::string> args, const std::string& output)
{
    args.insert(args.begin(), REPORT_TOOL);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

class ReportHardJournals : public ::testing::Test {
protected:
    const TTestZone FZone{"Europe/Berlin"};
    TTempDir FDir;
    const std::string FJournal = FDir / "Ping.log";
};

} // namespace

// A 50-second outage across each change of the clocks lasts 50 seconds, and
// the days hold the time that passed: 23 hours in spring, 25 in autumn.
TEST_F(ReportHardJournals, ReadsTimesAcrossTheChangesOfTheClocks)
{
    WriteFile(FJournal, Cp1251Lines({
                            "28.03.2026  22:00:00 - gw, начало контроля связи", "",
                            "29.03.2026  01:59:40 - gw, связь прервалась", "",
                            "29.03.2026  03:00:30 - gw, связь восстановлена", "",
                            "30.03.2026  02:00:00 - gw, завершение контроля связи", "",
                            "24.10.2026  22:00:00 - gw, начало контроля связи", "",
                            "25.10.2026  02:59:40 - gw, связь прервалась", "",
                            "25.10.2026  02:00:30 - gw, связь восстановлена", "",
                            "26.10.2026  02:00:00 - gw, завершение контроля связи", "",
                        }));
    const std::string header = "record,name,start,end,down_s,ended,monitored_s,availability_percent,minutes,"
                               "minimum_ms,maximum_ms,average_ms\r\n";
    const TRun all = Report({"--format", "csv", FJournal});
    EXPECT_EQ(all.ExitCode, 0);
    EXPECT_EQ(all.Err, "");
    EXPECT_EQ(all.Out, header + "outage,gw,2026-03-29 01:59:40,2026-03-29 03:00:30,50,restored,,,,,,\r\n"
                                "outage,gw,2026-10-25 02:59:40,2026-10-25 02:00:30,50,restored,,,,,,\r\n"
                                "day,gw,2026-03-28,2026-03-29,0,,7200,100.000,,,,\r\n"
                                "day,gw,2026-03-29,2026-03-30,50,,82800,99.939,,,,\r\n"
                                "day,gw,2026-03-30,2026-03-31,0,,7200,100.000,,,,\r\n"
                                "day,gw,2026-10-24,2026-10-25,0,,7200,100.000,,,,\r\n"
                                "day,gw,2026-10-25,2026-10-26,50,,90000,99.944,,,,\r\n"
                                "day,gw,2026-10-26,2026-10-27,0,,7200,100.000,,,,\r\n"
                                "total,gw,2026-03-28 22:00:00,2026-10-26 02:00:00,100,,201600,99.950,,,,\r\n");

    const TRun day = Report({"--from", "2026-10-25", "--to", "2026-10-25", FJournal});
    EXPECT_EQ(day.ExitCode, 0);
    EXPECT_NE(day.Out.find("Monitored from 2026-10-25 00:00:00 to 2026-10-26 00:00:00\n"), std::string::npos)
        << day.Out;
    EXPECT_NE(day.Out.find("gw    2026-10-25 02:59:40  2026-10-25 02:00:30   0:00:50  restored\n"), std::string::npos)
        << day.Out;
    EXPECT_NE(day.Out.find("2026-10-25  gw     25:00:00  0:00:50   99.944 %\n"), std::string::npos) << day.Out;
}

// 64 MiB of empty lines is a journal with nothing in it: it takes no more
// memory than a small one.
TEST_F(ReportHardJournals, AJournalOfLineEndsTakesTheMemoryOfItsEntries)
{
    WriteFile(FJournal, std::string(size_t{64} << 20, '\n'));
    const TMeasured run = MeasureReport({FJournal}, FDir / "out.txt");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_LT(run.PeakKiB, 100 << 10);
    EXPECT_NE(ReadFile(FDir / "out.txt").find("Nothing was monitored in the period.\n"), std::string::npos);
}

// Four lines that span the years 1 to 9999: the table sums months, says so
// in each format, and the report takes memory for its months, not for the
// 3.65 million days.
TEST_F(ReportHardJournals, SumsMonthsOverMoreThanThreeYears)
{
    WriteFile(FJournal, Cp1251Lines({"01.01.0001  00:00:00 - gw, начало контроля связи", "",
                                     "31.12.9999  23:59:59 - gw, завершение контроля связи", ""}));
    const std::string note = "summed by month: the period spans 3652058 days, more than 1100";
    const size_t months = 9999 * 12;

    const TMeasured text = MeasureReport({FJournal}, FDir / "out.txt");
    EXPECT_EQ(text.ExitCode, 0);
    // About 50 MB, 190 MB under AddressSanitizer; a row for each day took 1.3 GB.
    EXPECT_LT(text.PeakKiB, 256 << 10);
    const std::string out = ReadFile(FDir / "out.txt");
    EXPECT_NE(out.find("\nDown time and availability, " + note + "\n"
                       "Month    Name       Monitored     Down  Available\n"
                       "0001-01  gw         744:00:00  0:00:00  100.000 %\n"
                       "0001-02  gw         672:00:00  0:00:00  100.000 %\n"),
              std::string::npos)
        << out.substr(0, 1000);
    // Berlin kept its local mean time, 6:32 behind the zone's, until 1893:
    // the years hold 392 seconds less than the clocks say.
    EXPECT_NE(out.find("\n9999-12  gw         743:59:59  0:00:00  100.000 %\n"
                       "Total    gw    87649415:53:27  0:00:00  100.000 %\n"),
              std::string::npos);
    EXPECT_EQ(Count(out, "  gw  "), months + 1);

    const TRun csv = Report({"--format", "csv", FJournal});
    EXPECT_EQ(csv.ExitCode, 0);
    EXPECT_NE(csv.Out.find("average_ms\r\nnote,\"" + note + "\",,,,,,,,,,\r\n"
                           "month,gw,0001-01-01,0001-02-01,0,,2678400,100.000,,,,\r\n"),
              std::string::npos)
        << csv.Out.substr(0, 1000);
    EXPECT_EQ(Count(csv.Out, "\r\nmonth,gw,"), months);
    EXPECT_EQ(Count(csv.Out, "\r\nday,"), 0u);

    const TRun json = Report({"--format", "json", FJournal});
    EXPECT_EQ(json.ExitCode, 0);
    EXPECT_NE(json.Out.find("  \"skipped_lines\": 0,\n  \"note\": \"" + note + "\",\n"), std::string::npos)
        << json.Out.substr(0, 1000);
    EXPECT_NE(json.Out.find("  \"months\": [\n    {\"month\": \"0001-01\", \"name\": \"gw\", \"monitored_s\": 2678400, "
                            "\"down_s\": 0, \"availability_percent\": 100.000},\n"),
              std::string::npos);
    const TRun parsed = RunProgram({TETHERMON_PYTHON, "-c",
                                    "import json, sys; r = json.load(sys.stdin); print(len(r['months']), 'days' in r)"},
                                   json.Out);
    EXPECT_EQ(parsed.Out, std::to_string(months) + " False\n") << parsed.Err;
}
