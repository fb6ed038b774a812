// tethermon-mail run as a program against a scripted server.
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

namespace {

std::vector<std::string> Tool(const TScriptedServer& server, std::vector<std::string> more)
{
    std::vector<std::string> argv{MAIL_TOOL, "--server", "127.0.0.1", "--port", std::to_string(server.Port()),
                                  "--helo", "tethermon", "--from", "monitor@example.test"};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

} // namespace

TEST(MailTool, UsageErrors)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "--server is required"},
        {{"--from", "a@example.test"}, "--server is required"},
        {{"--server", "127.0.0.1"}, "--from is required"},
        {{"--server", "127.0.0.1", "--from", "a@example.test", "--bogus"}, "unknown option --bogus"},
        {{"--server", "127.0.0.1", "--from", "a@example.test", "--verbose=yes"}, "unknown option --verbose"},
        {{"--server", "127.0.0.1", "--from", "a@example.test", "-x"}, "unknown option -x"},
        {{"--server", "127.0.0.1", "--from", "a@example.test", "stray"}, "unexpected argument stray"},
        {{"--server", "127.0.0.1", "--from", "a@example.test", "--port", "70000"},
         "--port takes a number from 1 to 65535"},
        {{"--server", "127.0.0.1", "--from", "a@example.test", "--port", "25x"}, "--port takes a number from 1 to 65535"},
        {{"--server", "127.0.0.1", "--from", "a@example.test", "--encoding", "yenc"}, "--encoding takes mime or uu"},
        {{"--server", "127.0.0.1", "--from", "a@example.test", "--subtype", "rtf"},
         "--subtype takes plain, enriched, sgml, tab-separated-values or html"},
        {{"--server", "127.0.0.1", "--from"}, "--from needs a value"},
    };
    for (const auto& [args, text] : cases) {
        std::vector<std::string> argv{MAIL_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        const TRun run = RunProgram(argv);
        EXPECT_EQ(run.ExitCode, 2) << testing::PrintToString(args);
        EXPECT_TRUE(run.Err.starts_with("tethermon-mail: " + text + "\nusage: tethermon-mail")) << run.Err;
    }
}

TEST(MailTool, HelpAndVersion)
{
    for (const char* help : {"--help", "-h"}) {
        const TRun run = RunProgram({MAIL_TOOL, "--server", "127.0.0.1", help});
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(run.Out.starts_with("usage: tethermon-mail")) << run.Out;
        EXPECT_EQ(run.Err, "");
    }
    const TRun run = RunProgram({MAIL_TOOL, "--version"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "tethermon-mail " TETHERMON_VERSION "\n");
}

TEST(MailTool, SendsTheMessageItIsGiven)
{
    TScriptedServer server;
    server.Reply("RCPT", {"250 ok\r\n", "550 no such user\r\n", "250 ok\r\n"});
    const TRun run = RunProgram(Tool(server, {"--from-name", "Tethermon", "--to", "a@example.test", "--cc",
                                              "Nobody <nobody@example.test>", "--bcc", "b@example.test", "--subject",
                                              "Report", "--mailer", "tethermon-mail", "--reply-to",
                                              "noc@example.test", "--date", "Mon, 1 Jan 2024 00:00:00 +0000",
                                              "--subtype", "html", "--charset", "utf-8", "--body-file", "-"}),
                                "<p>first</p>\r\n.\n\nlast");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "Recipient refused: Nobody <nobody@example.test>\n");
    EXPECT_EQ(server.Received(), "HELO tethermon\r\nRSET\r\nMAIL FROM:<monitor@example.test>\r\n"
                                 "RCPT TO:<a@example.test>\r\nRCPT TO:<nobody@example.test>\r\n"
                                 "RCPT TO:<b@example.test>\r\nDATA\r\n"
                                 "From: Tethermon<monitor@example.test>\r\n"
                                 "To: a@example.test\r\n"
                                 "CC: Nobody <nobody@example.test>\r\n"
                                 "Subject: Report\r\n"
                                 "X-Mailer: tethermon-mail\r\n"
                                 "Reply-To: noc@example.test\r\n"
                                 "Date: Mon, 1 Jan 2024 00:00:00 +0000\r\n"
                                 "Mime-Version: 1.0\r\n"
                                 "Content-Type: text/html; charset=utf-8\r\n"
                                 "\r\n\r\n"
                                 "<p>first</p>\r\n..\r\n\r\nlast\r\n.\r\nQUIT\r\n");
}

TEST(MailTool, FailuresEndWithTheirTextAndStatusOne)
{
    {
        TScriptedServer server;
        server.Reply("MAIL", {"553 sender rejected\r\n"});
        const TRun run = RunProgram(Tool(server, {"--to", "a@example.test"}));
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(LastLine(run.Err), "553 sender rejected");
        EXPECT_EQ(server.Received(), "HELO tethermon\r\nRSET\r\nMAIL FROM:<monitor@example.test>\r\nQUIT\r\n");
    }
    {
        TScriptedServer server;
        const TRun run = RunProgram(Tool(server, {"--to", "a@example.test", "--attach", "/nonexistent/file"}));
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(LastLine(run.Err).rfind("Cannot open file \"/nonexistent/file\".", 0), 0u) << run.Err;
    }
    {
        // Nothing listens on the port of a server that has gone.
        int port = 0;
        {
            TScriptedServer gone;
            port = gone.Port();
        }
        const TRun run = RunProgram({MAIL_TOOL, "--server", "127.0.0.1", "--port", std::to_string(port), "--from",
                                     "a@example.test", "--to", "b@example.test"});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(LastLine(run.Err), "Connection Failed");
    }
}

TEST(MailTool, VerbosePrintsTheDialogue)
{
    TScriptedServer server;
    const TRun run = RunProgram(Tool(server, {"--to", "a@example.test", "--verbose"}));
    EXPECT_EQ(run.ExitCode, 0);
    for (const char* line : {"Transaction: HELO tethermon\n", "250 scripted hello\n", "Transaction: .\n",
                             "250 queued\n", "221 bye\n"})
        EXPECT_NE(run.Err.find(line), std::string::npos) << line;
}

TEST(MailTool, TheFirstBoundaryIsTheSameInEveryRun)
{
    TTempDir dir;
    const std::string file = WriteFile(dir / "a.txt", "a");
    std::string boundaries[2];
    for (std::string& boundary : boundaries) {
        TScriptedServer server;
        const TRun run = RunProgram(Tool(server, {"--to", "a@example.test", "--attach", file}));
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const std::string received = server.Received();
        const size_t at = received.find("boundary=\"");
        ASSERT_NE(at, std::string::npos);
        boundary = received.substr(at + 10, 35);
    }
    EXPECT_EQ(boundaries[0], boundaries[1]);
    EXPECT_EQ(boundaries[0].substr(0, 25), "====================54535");
}

// A bare "HELO" is refused by most servers: unless told, the tool names the machine.
TEST(MailTool, GreetsWithTheHostNameByDefault)
{
    TScriptedServer server;
    const TRun run = RunProgram({MAIL_TOOL, "--server", "127.0.0.1", "--port", std::to_string(server.Port()),
                                 "--from", "monitor@example.test", "--to", "a@example.test"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(server.Received().rfind("HELO " + std::string(host) + "\r\nRSET\r\n", 0), 0u);
}

namespace {

// The guards of a run against a hostile peer: a run that hangs or grows is
// killed, so that the fault fails the test instead of the machine.
const TRunLimits Guards{std::chrono::seconds(20), int64_t{512} << 20};

} // namespace

// Servers that answer without end, a line at a time for ever, or without a
// line end, and replies that must not count as the message's acceptance.
// Each run ends by itself with its failure.
TEST(MailTool, HostileServersFailWithinTheTimeOut)
{
    using Server = TScriptedServer;
    struct TCase {
        const char* what;
        std::string word;
        std::string reply;
        std::string lastLine;
    };
    const TCase cases[] = {
        {"endless continuation lines", Server::Greeting, "220-more\r\n" + Server::Repeat(0),
         "Protocol error: a reply of more than 500 lines"},
        {"a continuation line every 100 ms", Server::Greeting, "220-more\r\n" + Server::Repeat(100),
         "no reply within 1000 ms"},
        {"bytes without a line end", Server::Greeting, std::string(65536, 'x') + Server::Repeat(1),
         "Protocol error: a line longer than 65536 bytes"},
        {"a close instead of the reply to the final dot", ".", Server::Close, "Connection closed by the server"},
        {"a two-digit reply to the final dot", ".", "25 ok\r\n", "Protocol error: malformed reply \"25 ok\""},
    };
    for (const TCase& c : cases) {
        Server server;
        server.Reply(c.word, {c.reply});
        const TRun run = RunProgram(Tool(server, {"--timeout", "1000", "--to", "a@example.test"}), "", Guards);
        EXPECT_EQ(run.Stopped, "") << c.what;
        EXPECT_EQ(run.ExitCode, 1) << c.what << "\n" << run.Err;
        EXPECT_EQ(LastLine(run.Err), c.lastLine) << c.what;
    }
}

// The writes that carry a message are bounded by the time-out like the
// replies: a server that stops reading in the middle of a large message
// fails the send instead of holding it for ever.
TEST(MailTool, ServerThatStopsReadingFailsWithinTheTimeOut)
{
    TTempDir dir;
    TScriptedServer server;
    server.Reply("DATA", {"354 go ahead\r\n" + TScriptedServer::StopReading});
    const std::string large = WriteFile(dir / "large.bin", RandomBytes(20 << 20, 3));
    const TRun run =
        RunProgram(Tool(server, {"--timeout", "1000", "--to", "a@example.test", "--attach", large}), "", Guards);
    EXPECT_EQ(run.Stopped, "");
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
}

// What is not a regular file is refused as an attachment (a FIFO without a
// writer would hold the read up, a device may never end); a body is read as a
// stream, up to the bound of the message.
TEST(MailTool, InputsThatAreNoRegularFiles)
{
    TTempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Path().string();
    const std::tuple<std::vector<std::string>, int, std::string> cases[] = {
        {{"--attach", fifo}, 1, "Cannot attach \"" + fifo + "\": not a regular file"},
        {{"--attach", "/dev/zero"}, 1, "Cannot attach \"/dev/zero\": not a regular file"},
        {{"--attach", folder}, 1, "Cannot attach \"" + folder + "\": not a regular file"},
        {{"--body-file", "/dev/zero"}, 1, "The file \"/dev/zero\" is larger than 67108864 bytes"},
        {{"--body-file", folder}, 1, "Cannot read \"" + folder + "\". Is a directory"},
        {{"--body-file", fifo}, 0, ""},
    };
    for (const auto& [args, exitCode, lastLine] : cases) {
        TScriptedServer server;
        std::vector<std::string> more{"--to", "a@example.test"};
        more.insert(more.end(), args.begin(), args.end());
        const TRun run = RunProgram(Tool(server, more), "", Guards);
        EXPECT_EQ(run.Stopped, "") << testing::PrintToString(args);
        EXPECT_EQ(run.ExitCode, exitCode) << testing::PrintToString(args) << run.Err;
        EXPECT_EQ(LastLine(run.Err), lastLine) << testing::PrintToString(args);
    }
}
