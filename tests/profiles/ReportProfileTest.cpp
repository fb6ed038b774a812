// tethermon-report --profile reads that profile's journal, in its folder
// beside the executable or, installed, under $XDG_STATE_HOME/tethermon/.
#include "tests/report/ReportTool.h"
#include "tests/support/JournalText.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// The default profile's link and the profile's are told apart by their display names.
std::string Journal(const std::string& name)
{
    return Cp1251Lines({"05.03.2024  07:00:00 - " + name + ", начало контроля связи", "",
                        "05.03.2024  08:00:00 - " + name + ", завершение контроля связи", ""});
}

class ReportProfile : public ::testing::Test {
protected:
    // The report tool copied into bin/ under the test's folder.
    std::string Tool()
    {
        fs::create_directories(FDir.Path() / "bin");
        fs::copy_file(REPORT_TOOL, FDir.Path() / "bin/tethermon-report", fs::copy_options::overwrite_existing);
        return FDir / "bin/tethermon-report";
    }

    TTempDir FDir;
};

// The first line names the journal read; the totals name its link.
void ExpectReport(const TRun& run, const std::string& journal, const std::string& name)
{
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out.substr(0, run.Out.find('\n')), "Journal " + journal);
    EXPECT_NE(run.Out.find("Total       " + name), std::string::npos) << run.Out;
}

} // namespace

TEST_F(ReportProfile, FindsTheProfilesJournalBesideTheExecutable)
{
    const std::string tool = Tool();
    fs::create_directories(FDir / "bin/hq");
    WriteFile(FDir / "bin/Ping.log", Journal("Шлюз"));
    WriteFile(FDir / "bin/hq/Ping.log", Journal("Офис"));
    ExpectReport(RunProgram({tool, "--profile", "hq"}), FDir / "bin/hq/Ping.log", "Офис");
    ExpectReport(RunProgram({tool}), FDir / "bin/Ping.log", "Шлюз");

    const TRun missing = RunProgram({tool, "--profile", "branch"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Err.find(FDir / "bin/branch/Ping.log"), std::string::npos) << missing.Err;
}

TEST_F(ReportProfile, FindsTheProfilesJournalWhenInstalled)
{
    const std::string tool = Tool();
    const fs::path mark = FDir.Path() / "bin" / TETHERMON_INSTALL_MARK;
    fs::create_directories(mark.parent_path());
    WriteFile(mark.string(), "[Desktop Entry]\n");
    setenv("XDG_STATE_HOME", (FDir / "state").c_str(), 1);
    fs::create_directories(FDir / "state/tethermon/hq");
    WriteFile(FDir / "state/tethermon/hq/Ping.log", Journal("Офис"));
    ExpectReport(RunProgram({tool, "--profile", "hq"}), FDir / "state/tethermon/hq/Ping.log", "Офис");
}

TEST_F(ReportProfile, RefusesABadProfileName)
{
    WriteFile(FDir / "Ping.log", Journal("Шлюз"));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--profile", ""},
             {"--profile", "../hq"},
             {"--profile", "a b"},
             {"--profile", std::string(33, 'h')},
             {"--profile", "-"},
             {"--profile=Шлюз"},
             {"--profile"},
             {"--profile", "hq", FDir / "Ping.log"},
         }) {
        const TRun run = Report(args);
        EXPECT_EQ(run.ExitCode, 2) << testing::PrintToString(args);
        EXPECT_EQ(run.Out, "") << testing::PrintToString(args);
        EXPECT_NE(run.Err.find("usage: tethermon-report"), std::string::npos) << run.Err;
    }
}
