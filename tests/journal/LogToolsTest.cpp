#include "journal/LogTools.h"

#include "tests/journal/JournalFiles.h"

#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

namespace fs = std::filesystem;

using LogTools = TJournalFolder;

TEST_F(LogTools, CreatesTheJournalAndWritesWindows1251Lines)
{
    EXPECT_TRUE(OpenLog(FPath, "first", false));
    WriteLog("второй");
    CloseLog("");
    EXPECT_EQ(LogStream, -1);
    EXPECT_EQ(Contents(), "first\r\n\xE2\xF2\xEE\xF0\xEE\xE9\r\n\r\n");
}

TEST_F(LogTools, AppendsAfterTheLastByteOfAnExistingJournal)
{
    Store("old entry without a line end");
    OpenLog(FPath, "new", false);
    CloseLog("");
    EXPECT_EQ(Contents(), "old entry without a line endnew\r\n\r\n");
}

TEST_F(LogTools, FreshEmptiesTheJournalFirst)
{
    Store("old\r\n");
    OpenLog(FPath, "new", true);
    CloseLog("");
    EXPECT_EQ(Contents(), "new\r\n\r\n");
}

TEST_F(LogTools, AJournalAlreadyOpenIsLeftAsItIs)
{
    OpenLog(FPath, "one", false);
    EXPECT_TRUE(OpenLog(FPath, "ignored", true));
    CloseLog("two");
    EXPECT_EQ(Contents(), "one\r\ntwo\r\n");
}

TEST_F(LogTools, WithNoJournalOpenWritingDoesNothing)
{
    WriteLog("lost");
    CloseLog("lost");
    EXPECT_FALSE(fs::exists(FPath));
    EXPECT_EQ(LogStream, -1);
}

TEST_F(LogTools, FormatsStringsAndIntegers)
{
    const struct {
        const char* format;
        std::initializer_list<TLogArg> args;
        const char* line;
    } cases[] = {
        {"%s - %s, x", {"a", "b"}, "a - b, x"},
        {"%d|%d|%d", {-5, 0, INT64_MAX}, "-5|0|9223372036854775807"},
        {"%d", {INT32_MIN}, "-2147483648"},
        {"100%% %x %", {}, "100% %x %"},
        {"[%s][%d]", {"only"}, "[only][]"},
    };
    for (const auto& c : cases) {
        fs::remove(FPath);
        EXPECT_TRUE(OpenLogFmt(FPath, c.format, c.args, false));
        CloseLog("");
        EXPECT_EQ(Contents(), std::string(c.line) + "\r\n\r\n") << c.format;
    }
}

// Root is stopped by no permission, so a directory in the journal's place
// makes the open fail for real.
TEST_F(LogTools, AnUnopenableJournalLosesTheEntryAndTheNextOneSucceeds)
{
    fs::create_directory(FPath);
    EXPECT_FALSE(OpenLog(FPath, "lost", false));
    EXPECT_EQ(LogStream, -1);
    CloseLog("");

    fs::remove(FPath);
    EXPECT_TRUE(OpenLog(FPath, "kept", false));
    CloseLog("");
    EXPECT_EQ(Contents(), "kept\r\n\r\n");
}

TEST_F(LogTools, AFullDiskLosesTheWriteAndStillClosesTheFile)
{
    fs::create_symlink("/dev/full", FPath);
    EXPECT_TRUE(OpenLog(FPath, "lost", false));
    const int fd = LogStream;
    WriteLog("lost too");
    CloseLog("");
    EXPECT_EQ(LogStream, -1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor was left open";
}

TEST_F(LogTools, NeverOverwritesAnotherWritersBytes)
{
    OpenLog(FPath, "mine", false);
    {
        std::ofstream other(FPath, std::ios::binary | std::ios::app);
        other << "theirs\r\n";
    }
    CloseLog("");
    EXPECT_EQ(Contents(), "mine\r\ntheirs\r\n\r\n");
}
