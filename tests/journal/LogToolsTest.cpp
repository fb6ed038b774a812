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
    TLogFile log(FPath);
    EXPECT_TRUE(log.OpenLog("first", false));
    log.WriteLog("второй");
    log.CloseLog("");
    EXPECT_EQ(log.LogStream(), -1);
    EXPECT_EQ(Contents(), "first\r\n\xE2\xF2\xEE\xF0\xEE\xE9\r\n\r\n");
}

// An existing journal is appended to after its last byte, or emptied when fresh.
TEST_F(LogTools, AppendsToAnExistingJournalUnlessFresh)
{
    const struct {
        bool fresh;
        const char* after;
    } cases[] = {{false, "old entry without a line endnew\r\n\r\n"}, {true, "new\r\n\r\n"}};
    for (const auto& c : cases) {
        TLogFile log(FPath);
        Store("old entry without a line end");
        log.OpenLog("new", c.fresh);
        log.CloseLog("");
        EXPECT_EQ(Contents(), c.after) << c.fresh;
    }
}

TEST_F(LogTools, AJournalAlreadyOpenIsLeftAsItIs)
{
    TLogFile log(FPath);
    log.OpenLog("one", false);
    EXPECT_TRUE(log.OpenLog("ignored", true));
    log.CloseLog("two");
    EXPECT_EQ(Contents(), "one\r\ntwo\r\n");
}

TEST_F(LogTools, WithNoJournalOpenWritingDoesNothing)
{
    TLogFile log(FPath);
    log.WriteLog("lost");
    log.CloseLog("lost");
    EXPECT_FALSE(fs::exists(FPath));
    EXPECT_EQ(log.LogStream(), -1);
}

TEST_F(LogTools, FormatsStringsAndIntegers)
{
    TLogFile log(FPath);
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
        EXPECT_TRUE(log.OpenLogFmt(c.format, c.args, false));
        log.CloseLog("");
        EXPECT_EQ(Contents(), std::string(c.line) + "\r\n\r\n") << c.format;
    }
}

// Root is stopped by no permission, so a directory in the journal's place
// makes the open fail for real.
TEST_F(LogTools, AnUnopenableJournalLosesTheEntryAndTheNextOneSucceeds)
{
    TLogFile log(FPath);
    fs::create_directory(FPath);
    EXPECT_FALSE(log.OpenLog("lost", false));
    EXPECT_EQ(log.LogStream(), -1);
    log.CloseLog("");

    fs::remove(FPath);
    EXPECT_TRUE(log.OpenLog("kept", false));
    log.CloseLog("");
    EXPECT_EQ(Contents(), "kept\r\n\r\n");
}

// The file size limit makes the write fail as a full disk would.
TEST_F(LogTools, AFailedWriteLosesTheEntryAndStillClosesTheFile)
{
    TLogFile log(FPath);
    Store("x");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const rlimit tight{1, old.rlim_max};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tight);
    EXPECT_TRUE(log.OpenLog("lost", false));
    const int fd = log.LogStream();
    log.WriteLog("lost too");
    log.CloseLog("");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(log.LogStream(), -1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor was left open";
    EXPECT_EQ(Contents(), "x");
}

// A FIFO would hold the program until a reader came, and a reader would get
// the entry; a device is no journal either. Each entry is lost at once.
TEST_F(LogTools, OnlyARegularFileIsWritten)
{
    TLogFile log(FPath);
    ASSERT_EQ(mkfifo(FPath.c_str(), 0600), 0);
    EXPECT_FALSE(log.OpenLog("lost", false));
    const int reader = open(FPath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(log.OpenLogFmt("%s", {"lost"}, true));
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0) << "the entry went down the FIFO";
    close(reader);
    EXPECT_EQ(log.LogStream(), -1);

    fs::remove(FPath);
    fs::create_symlink("/dev/full", FPath);
    EXPECT_FALSE(log.OpenLog("lost", false));
    EXPECT_EQ(log.LogStream(), -1);
}

// A control character in a value (a CR from a display name, say) must not
// make a line that reads as an entry of its own; the format's own line
// breaks stay.
TEST_F(LogTools, ControlCharactersInValuesBecomeQuestionMarks)
{
    TLogFile log(FPath);
    log.OpenLogFmt("%s - %s,\r\n  %d", {"t", "gw\r05.03.2024  07:08:09 - gw\n\x01\x7F\xC2\x85Ш\t.", -1}, false);
    log.CloseLog("");
    EXPECT_EQ(Contents(), "t - gw?05.03.2024  07:08:09 - gw????\xD8?.,\r\n  -1\r\n\r\n");
}

TEST_F(LogTools, NeverOverwritesAnotherWritersBytes)
{
    TLogFile log(FPath);
    log.OpenLog("mine", false);
    {
        std::ofstream other(FPath, std::ios::binary | std::ios::app);
        other << "theirs\r\n";
    }
    log.CloseLog("");
    EXPECT_EQ(Contents(), "mine\r\ntheirs\r\n\r\n");
}
