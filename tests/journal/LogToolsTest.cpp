#include "journal/LogTools.h"

#include "tests/journal/JournalFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// The file size limit makes the write fail as a full disk would.
TEST_F(LogTools, AFailedWriteLosesTheEntryAndStillClosesTheFile)
{
    Store("x");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const rlimit tight{1, old.rlim_max};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tight);
    EXPECT_TRUE(OpenLog(FPath, "lost", false));
    const int fd = LogStream;
    WriteLog("lost too");
    CloseLog("");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(LogStream, -1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor was left open";
    EXPECT_EQ(Contents(), "x");
}

// A FIFO would hold the program until a reader came, and a reader would get
// the entry; a device is no journal either. Each entry is lost at once.
TEST_F(LogTools, OnlyARegularFileIsWritten)
{
    ASSERT_EQ(mkfifo(FPath.c_str(), 0600), 0);
    EXPECT_FALSE(OpenLog(FPath, "lost", false));
    const int reader = open(FPath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(OpenLogFmt(FPath, "%s", {"lost"}, true));
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0) << "the entry went down the FIFO";
    close(reader);
    EXPECT_EQ(LogStream, -1);

    fs::remove(FPath);
    fs::create_symlink("/dev/full", FPath);
    EXPECT_FALSE(OpenLog(FPath, "lost", false));
    EXPECT_EQ(LogStream, -1);
}

// A control character in a value (a CR from a display name, say) must not
// make a line that reads as an entry of its own; the format's own line
// breaks stay.
TEST_F(LogTools, ControlCharactersInValuesBecomeQuestionMarks)
{
    OpenLogFmt(FPath, "%s - %s,\r\n  %d", {"t", "gw\r05.03.2024  07:08:09 - gw\n\x01\x7F\xC2\x85Ш\t.", -1}, false);
    CloseLog("");
    EXPECT_EQ(Contents(), "t - gw?05.03.2024  07:08:09 - gw????\xD8?.,\r\n  -1\r\n\r\n");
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
