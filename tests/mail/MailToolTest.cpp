// tethermon-mail run as a program against a scripted server.
#include "tests/mail/TestProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

std::vector<std::string> Tool(const TScriptedServer& server, std::vector<std::string> more)
{
    std::vector<std::string> argv{MAIL_TOOL, "--server", "127.0.0.1", "--port", std::to_string(server.Port()),
                                  "--helo", "tethermon", "--from", "monitor@example.test"};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

std::string LastLine(const std::string& text)
{
    std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

} // namespace

TEST(MailTool, UsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--from", "a@example.test"},
        {"--server", "127.0.0.1"},
        {"--server", "127.0.0.1", "--from", "a@example.test", "--bogus"},
        {"--server", "127.0.0.1", "--from", "a@example.test", "--port", "70000"},
        {"--server", "127.0.0.1", "--from", "a@example.test", "--port", "25x"},
        {"--server", "127.0.0.1", "--from", "a@example.test", "--encoding", "yenc"},
        {"--server", "127.0.0.1", "--from", "a@example.test", "--subtype", "rtf"},
        {"--server", "127.0.0.1", "--from"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> argv{MAIL_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        const TRun run = RunProgram(argv);
        EXPECT_EQ(run.ExitCode, 2) << testing::PrintToString(args);
        EXPECT_NE(run.Err.find("usage: tethermon-mail"), std::string::npos);
    }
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
