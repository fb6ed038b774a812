// The SMTP dialogue against a scripted server on 127.0.0.1 that records the
// exact bytes it receives.
#include "mail/SmtpClient.h"
#include "platform/Dispatch.h"
#include "platform/Exceptions.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Server = TScriptedServer;

void PointAt(TSmtpClient& client, const Server& server)
{
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.UserID = "tethermon";
}

// What the monitor fills for an alert.
void FillAlert(TSmtpClient& client)
{
    TPostMessage& m = client.PostMessage();
    m.FromAddress = "monitor@example.test";
    m.FromName = "Tethermon";
    m.ToAddress.Add("admin@example.test");
    m.Subject = "Link lost";
}

const std::string AlertData = "From: Tethermon<monitor@example.test>\r\n"
                              "To: admin@example.test\r\n"
                              "Subject: Link lost\r\n"
                              "Mime-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=us-ascii\r\n"
                              "\r\n"
                              "\r\n"
                              ".\r\n";

const std::string AlertEnvelope = "RSET\r\nMAIL FROM:<monitor@example.test>\r\nRCPT TO:<admin@example.test>\r\nDATA\r\n";

} // namespace

TEST(SmtpClient, StartsWithItsDefaults)
{
    TSmtpClient client;
    EXPECT_EQ(client.Port, 25);
    EXPECT_EQ(client.TimeOut, 0);
    EXPECT_EQ(client.ReportLevel, 0);
    EXPECT_TRUE(client.ClearParams);
    EXPECT_EQ(client.SubType, mtPlain);
    EXPECT_EQ(client.EncodeType, uuMime);
    EXPECT_EQ(client.Charset, "us-ascii");
    EXPECT_FALSE(client.Busy());
    EXPECT_FALSE(client.Connected());
    const TPostMessage& m = client.PostMessage();
    for (const std::string* s : {&m.FromName, &m.FromAddress, &m.Subject, &m.LocalProgram, &m.Date, &m.ReplyTo})
        EXPECT_TRUE(s->empty());
    for (const TStringList* l : {&m.ToAddress, &m.ToCarbonCopy, &m.ToBlindCarbonCopy, &m.Body, &m.Attachments})
        EXPECT_EQ(l->Count(), 0);
}

TEST(SmtpClient, ExtractAddress)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Admin <box1>", "box1"}, {"SMTP:box1", "box1"}, {"box1", "box1"}, {"x <box1", "box1"},
        {"a<b<c>", "b"},          {"Name: box1", " box1"}, {"<>", ""},     {"", ""},
        {"a:b:c", "b"},           {"Name <x:y>", "x:y"},
    };
    for (const auto& [entry, address] : cases) EXPECT_EQ(TSmtpClient::ExtractAddress(entry), address) << entry;
}

TEST(SmtpSession, SendsTheAlertByteForByte)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    int connects = 0;
    bool successSawCleared = false;
    client.OnConnect = [&](TObject&) { ++connects; };
    client.OnSuccess = [&](TObject&) {
        successSawCleared = !client.Busy() && client.PostMessage().ToAddress.Count() == 0;
    };
    client.Connect();
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(client.Ready());
    FillAlert(client);
    client.SendMailMessage();
    EXPECT_TRUE(client.Ready());
    client.Disconnect();
    EXPECT_FALSE(client.Ready());

    EXPECT_EQ(server.Received(), "HELO tethermon\r\n" + AlertEnvelope + AlertData + "QUIT\r\n");
    EXPECT_TRUE(successSawCleared);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.PostMessage().Subject, "Link lost");
    EXPECT_EQ(client.PostMessage().FromAddress, "monitor@example.test");
}

TEST(SmtpSession, SendsSeveralMessagesOverOneSession)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    client.Connect();
    for (int i = 0; i < 2; ++i) {
        FillAlert(client);
        client.SendMailMessage();
    }
    client.Disconnect();
    EXPECT_EQ(server.Received(), "HELO tethermon\r\n" + AlertEnvelope + AlertData + AlertEnvelope + AlertData + "QUIT\r\n");
}

TEST(SmtpSession, ReadsMultiLineGreetingAndHeloRepliesToTheirEnd)
{
    // Continuation lines that carry refusal codes: read as replies of later
    // commands they would fail the session.
    Server server;
    server.Reply(Server::Greeting, {"220-welcome\r\n554-not a reply\r\n 554 still the greeting\r\n220 ready\r\n"});
    server.Reply("HELO", {"250-hello\r\n501-not a reply\r\n250 done\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    client.Connect();
    FillAlert(client);
    client.SendMailMessage();
    client.Disconnect();
    EXPECT_EQ(server.Received(), "HELO tethermon\r\n" + AlertEnvelope + AlertData + "QUIT\r\n");
}

// A server may answer any command with several lines; each must be read to
// the last, or every later reply is taken for the one before.
TEST(SmtpSession, EveryReplyIsReadToItsFinalLine)
{
    Server server;
    server.Reply("RSET", {"250-flushed\r\n250 reset\r\n"});
    server.Reply("MAIL", {"250-sender\r\n 250 continued by a blank\r\n250 sender ok\r\n"});
    server.Reply("RCPT", {"550-no such\r\n550 user here\r\n", "250-recipient\r\n250 ok\r\n"});
    server.Reply("DATA", {"354-go\r\n354 ahead\r\n"});
    server.Reply(".", {"250-queued\r\n250 as 17\r\n"});
    server.Reply("QUIT", {"221-bye\r\n221 closing\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    client.ReportLevel = rlReply;
    std::vector<std::string> replies, refused;
    client.OnStatus = [&](TObject&, const std::string& line) { replies.push_back(line); };
    client.OnRecipientNotFound = [&](const std::string& recipient) { refused.push_back(recipient); };
    bool succeeded = false;
    client.OnSuccess = [&](TObject&) { succeeded = true; };
    client.Connect();
    FillAlert(client);
    client.PostMessage().ToAddress = {"nobody@example.test", "admin@example.test"};
    client.SendMailMessage();
    client.Disconnect();

    EXPECT_TRUE(succeeded);
    EXPECT_EQ(refused, std::vector<std::string>{"nobody@example.test"});
    EXPECT_EQ(client.ReplyNumber(), 221);
    EXPECT_EQ(replies, (std::vector<std::string>{
                           "220 scripted ready\r\n", "250 scripted hello\r\n", "250-flushed\r\n", "250 reset\r\n",
                           "250-sender\r\n", " 250 continued by a blank\r\n", "250 sender ok\r\n", "550-no such\r\n",
                           "550 user here\r\n", "250-recipient\r\n", "250 ok\r\n", "354-go\r\n", "354 ahead\r\n",
                           "250-queued\r\n", "250 as 17\r\n", "221-bye\r\n", "221 closing\r\n"}));
    const std::string received = server.Received();
    EXPECT_NE(received.find("RCPT TO:<nobody@example.test>\r\nRCPT TO:<admin@example.test>\r\nDATA\r\n"),
              std::string::npos);
    EXPECT_TRUE(received.ends_with("\r\n\r\n.\r\nQUIT\r\n"));
}

// A reply that is not a reply fails its command: taken for an acceptance it
// would report a message as sent that no server took. The session is closed,
// since what the server will say next is anybody's guess, and the next
// message goes out on a new one.
TEST(SmtpSession, MalformedRepliesFailTheCommandAndCloseTheSession)
{
    const std::pair<std::string, std::string> cases[] = {
        {"RSET", "abc\r\n"},
        {".", "25 short\r\n"},
        {"MAIL", "\x01\xfe binary\x7f\r\n"},
        {"RCPT", "2500 four digits\r\n"},
        {"DATA", " 354 a blank first\r\n"},
        {".", "250x\r\n"},
        {".", "025 below 100\r\n"},
        {"RSET", "250-first\r\n25- short\r\n250 last\r\n"},
        {".", "\r\n"},
    };
    for (const auto& [word, reply] : cases) {
        Server server;
        server.Reply(word, {reply, word == "." ? "250 queued\r\n" : word == "DATA" ? "354 go ahead\r\n" : "250 ok\r\n"});
        TSmtpClient client;
        PointAt(client, server);
        int successes = 0;
        client.OnSuccess = [&](TObject&) { ++successes; };
        client.Connect();
        FillAlert(client);
        const std::string failure = FailureOf([&] { client.SendMailMessage(); });
        EXPECT_TRUE(failure.starts_with("Protocol error: malformed reply \"")) << testing::PrintToString(reply) << failure;
        EXPECT_EQ(successes, 0) << testing::PrintToString(reply);
        EXPECT_FALSE(client.Connected()) << testing::PrintToString(reply);

        if (!client.Ready()) client.Connect();
        client.SendMailMessage();
        client.Disconnect();
        EXPECT_EQ(successes, 1) << testing::PrintToString(reply);
    }
    Server server;
    server.Reply(".", {"abc\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    client.Connect();
    FillAlert(client);
    EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }), "Protocol error: malformed reply \"abc\"");
    server.Reply(Server::Greeting, {"\x01\xfe binary\x7f\r\n"});
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "Protocol error: malformed reply \"\\x01\\xFE binary\\x7F\"");
    EXPECT_FALSE(client.Connected());
}

// 421: the server is closing the session, whatever it was asked.
TEST(SmtpSession, Reply421ClosesTheSessionAndFailsWithItsLine)
{
    for (const char* word : {"HELO", "RSET", "RCPT", "."}) {
        Server server;
        server.Reply(word, {"421 4.3.2 shutting down\r\n"});
        TSmtpClient client;
        PointAt(client, server);
        int failures = 0, disconnects = 0;
        client.OnFailure = [&](TObject&) { ++failures; };
        client.OnDisconnect = [&](TObject&) { ++disconnects; };
        EXPECT_EQ(FailureOf([&] {
                      client.Connect();
                      FillAlert(client);
                      client.SendMailMessage();
                  }),
                  "421 4.3.2 shutting down\r\n")
            << word;
        EXPECT_FALSE(client.Connected()) << word;
        EXPECT_EQ(disconnects, 1) << word;
        EXPECT_EQ(failures, word == std::string(".") ? 1 : 0) << word;
    }
}

// Servers end a session that has been idle for some minutes, writing 421
// first. The program asks Ready before each alert, so the alert goes out on a
// new connection instead of being read a stale 421.
TEST(SmtpSession, IdleSessionClosedByTheServerIsNotReady)
{
    const std::pair<const char*, std::string> cases[] = {
        {"421 with the last reply", "250 hello\r\n421 4.4.2 idle too long\r\n" + Server::Close},
        {"421 later", "250 hello\r\n" + Server::Pause(50) + "421 4.4.2 idle too long\r\n" + Server::Close},
        {"a close without a word", "250 hello\r\n" + Server::Pause(50) + Server::Close},
    };
    for (const auto& [what, helo] : cases) {
        Server server;
        server.Reply("HELO", {helo, "250 hello\r\n"});
        TSmtpClient client;
        PointAt(client, server);
        int disconnects = 0;
        client.OnDisconnect = [&](TObject&) { ++disconnects; };
        client.Connect();
        server.Received(1);  // the server has closed its end
        EXPECT_FALSE(client.Ready()) << what;
        EXPECT_FALSE(client.Connected()) << what;
        EXPECT_EQ(disconnects, 1) << what;

        if (!client.Ready()) client.Connect();
        FillAlert(client);
        client.SendMailMessage();
        client.Disconnect();
        EXPECT_EQ(server.Received(2), "HELO tethermon\r\nHELO tethermon\r\n" + AlertEnvelope + AlertData + "QUIT\r\n")
            << what;
    }
}

TEST(SmtpSession, RefusedGreetingQuitsAndFailsWithTheGreeting)
{
    Server server;
    server.Reply(Server::Greeting, {"554 no service here\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    int connects = 0, disconnects = 0;
    client.OnConnect = [&](TObject&) { ++connects; };
    client.OnDisconnect = [&](TObject&) { ++disconnects; };
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "554 no service here\r\n");
    EXPECT_EQ(server.Received(), "QUIT\r\n");
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(client.Busy());
    EXPECT_FALSE(client.Connected());
}

TEST(SmtpSession, RefusedHeloIsOfferedToTheHandlerOnce)
{
    struct TCase {
        std::deque<std::string> heloReplies;
        bool handler;
        std::string failure;
        std::string received;
        int asked;
    };
    const TCase cases[] = {
        {{"501 who are you\r\n"}, false, "Authentication failed", "HELO tethermon\r\nQUIT\r\n", 0},
        {{"501 who are you\r\n", "250 hello\r\n"}, true, "", "HELO tethermon\r\nHELO second\r\nQUIT\r\n", 1},
        {{"501 who are you\r\n"}, true, "Authentication failed", "HELO tethermon\r\nHELO second\r\nQUIT\r\n", 1},
    };
    for (const TCase& c : cases) {
        Server server;
        server.Reply("HELO", c.heloReplies);
        TSmtpClient client;
        PointAt(client, server);
        int asked = 0;
        if (c.handler)
            client.OnAuthenticationFailed = [&](bool& handled) {
                ++asked;
                client.UserID = "second";
                handled = true;
            };
        EXPECT_EQ(FailureOf([&] {
                      client.Connect();
                      client.Disconnect();
                  }),
                  c.failure);
        EXPECT_EQ(server.Received(), c.received);
        EXPECT_EQ(asked, c.asked);
        EXPECT_FALSE(client.Connected());
    }
}

TEST(SmtpSession, EmptyUserIdSendsHeloWithItsBlank)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    client.UserID = "";
    client.Connect();
    client.Disconnect();
    EXPECT_EQ(server.Received(), "HELO \r\nQUIT\r\n");
}

TEST(SmtpSession, RefusedRecipientsAreReportedAsStoredAndTheSendGoesOn)
{
    Server server;
    server.Reply("RCPT", {"550 no such user\r\n", "250 ok\r\n", "551 not here\r\n", "250 ok\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    TPostMessage& m = client.PostMessage();
    m.FromAddress = "monitor@example.test";
    m.ToAddress = {"Admin <box1>", "<>", "box2"};
    m.ToCarbonCopy = {"SMTP:box3"};
    m.ToBlindCarbonCopy = {"Hidden <box4>"};
    std::vector<std::string> refused;
    client.OnRecipientNotFound = [&](const std::string& recipient) { refused.push_back(recipient); };
    client.Connect();
    client.SendMailMessage();
    client.Disconnect();

    EXPECT_EQ(refused, (std::vector<std::string>{"Admin <box1>", "SMTP:box3"}));
    const std::string received = server.Received();
    EXPECT_NE(received.find("RCPT TO:<box1>\r\nRCPT TO:<box2>\r\nRCPT TO:<box3>\r\nRCPT TO:<box4>\r\nDATA\r\n"),
              std::string::npos)
        << received;
    EXPECT_NE(received.find("To: Admin <box1>,<>,box2\r\nCC: SMTP:box3\r\n"), std::string::npos);
    EXPECT_EQ(received.find("Hidden"), std::string::npos);
}

TEST(SmtpSession, RefusalsOfTheTransactionFailWithTheReplyLine)
{
    for (const char* word : {"RSET", "MAIL", "DATA"}) {
        Server server;
        server.Reply(word, {"451 local error\r\n"});
        TSmtpClient client;
        PointAt(client, server);
        client.Connect();
        FillAlert(client);
        EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }), "451 local error\r\n") << word;
        EXPECT_TRUE(client.Connected());
        EXPECT_FALSE(client.Busy());
        EXPECT_EQ(client.PostMessage().ToAddress.Count(), 1);
    }
}

TEST(SmtpSession, RefusalAfterTheFinalDotRaisesOnFailureAndKeepsTheMessage)
{
    Server server;
    server.Reply(".", {"451 try again later\r\n", "250 queued\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    std::vector<std::string> events;
    client.OnFailure = [&](TObject&) { events.push_back("failure"); };
    client.OnSuccess = [&](TObject&) { events.push_back("success"); };
    client.Connect();
    FillAlert(client);
    EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }), "451 try again later\r\n");
    EXPECT_EQ(events, std::vector<std::string>{"failure"});
    EXPECT_EQ(client.PostMessage().ToAddress.Count(), 1);
    EXPECT_TRUE(client.Connected());

    // The next send's RSET starts afresh on the same session.
    client.SendMailMessage();
    client.Disconnect();
    EXPECT_EQ(events, (std::vector<std::string>{"failure", "success"}));
    EXPECT_EQ(server.Received(), "HELO tethermon\r\n" + AlertEnvelope + AlertData + AlertEnvelope + AlertData + "QUIT\r\n");
}

TEST(SmtpSession, ClearParamsFalseKeepsRecipientsAndAttachments)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    client.ClearParams = false;
    client.Connect();
    FillAlert(client);
    client.PostMessage().ToCarbonCopy.Add("cc@example.test");
    client.SendMailMessage();
    client.Disconnect();
    EXPECT_EQ(client.PostMessage().ToAddress.Count(), 1);
    EXPECT_EQ(client.PostMessage().ToCarbonCopy.Count(), 1);
}

TEST(SmtpSession, RefusedQuitFailsAfterClosing)
{
    Server server;
    server.Reply("QUIT", {"500 what\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    client.Connect();
    EXPECT_EQ(FailureOf([&] { client.Disconnect(); }), "500 what\r\n");
    EXPECT_FALSE(client.Connected());
}

TEST(SmtpSession, ServerThatClosesInsteadOfAnsweringFailsTheCommand)
{
    for (const char* word : {"RSET", "."}) {
        Server server;
        server.Reply(word, {Server::Close});
        TSmtpClient client;
        PointAt(client, server);
        int disconnects = 0;
        std::vector<std::string> events;
        client.OnDisconnect = [&](TObject&) { ++disconnects; };
        client.OnSuccess = [&](TObject&) { events.push_back("success"); };
        client.OnFailure = [&](TObject&) { events.push_back("failure"); };
        client.Connect();
        FillAlert(client);
        EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }), "Connection closed by the server") << word;
        EXPECT_TRUE(events.empty()) << word;
        EXPECT_FALSE(client.Connected());
        EXPECT_EQ(disconnects, 1);
        EXPECT_EQ(client.PostMessage().ToAddress.Count(), 1);
    }
    // In answer to QUIT a close is an answer.
    Server server;
    server.Reply("QUIT", {Server::Close});
    TSmtpClient client;
    PointAt(client, server);
    client.Connect();
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(server.Received(), "HELO tethermon\r\nQUIT\r\n");
}

TEST(SmtpSession, NoticesAnIdleConnectionClosedByTheServer)
{
    Server server;
    server.Reply("HELO", {"250 hello\r\n" + Server::Close, "250 hello\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    int disconnects = 0;
    client.OnDisconnect = [&](TObject&) { ++disconnects; };
    client.Connect();
    server.Received();  // the server has closed its end
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(disconnects, 1);
    // So the program reconnects before its next alert.
    client.Connect();
    EXPECT_TRUE(client.Connected());
}

// A greeting that never came leaves the server's state unknown: no QUIT is
// sent into it, and the session is closed after the one wait.
TEST(SmtpSession, SilentServerWithTimeOutFailsAfterOneWaitAndCloses)
{
    Server server;
    server.Reply(Server::Greeting, {Server::Silent});
    TSmtpClient client;
    PointAt(client, server);
    client.TimeOut = 300;
    const auto start = std::chrono::steady_clock::now();
    try {
        client.Connect();
        FAIL() << "Connect succeeded";
    } catch (const EAbortError& e) {
        EXPECT_STREQ(e.what(), "Socket readln aborted");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.Busy());
    EXPECT_EQ(server.Received(), "");
}

TEST(SmtpSession, AbortFromTheApplicationEndsAWaitWithoutTimeOut)
{
    Server server;
    server.Reply(Server::Greeting, {Server::Silent});
    TSmtpClient client;
    PointAt(client, server);
    int calls = 0;
    SetDispatchHook([&](int, short, int) {
        if (++calls >= 3) client.Abort();
    });
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "Socket readln aborted");
    SetDispatchHook({});
    EXPECT_GE(calls, 3);
    EXPECT_FALSE(client.Connected());
}

TEST(SmtpSession, SendRequestedWhileBusyIsDropped)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    FillAlert(client);
    // Handlers that run while Connect or a send is under way ask for a send.
    int asked = 0;
    client.ReportLevel = 8;
    client.OnStatus = [&](TObject&, const std::string&) {
        if (!client.Busy()) return;
        ++asked;
        client.SendMailMessage();
    };
    client.Connect();
    const int askedDuringConnect = asked;
    client.OnSendStart = [&](TObject&) {
        ++asked;
        client.SendMailMessage();
    };
    client.SendMailMessage();
    client.OnStatus = nullptr;
    client.Disconnect();
    EXPECT_GT(askedDuringConnect, 0);
    EXPECT_GT(asked, askedDuringConnect);
    EXPECT_EQ(server.Received(), "HELO tethermon\r\n" + AlertEnvelope + AlertData + "QUIT\r\n");
}

TEST(SmtpSession, IncompleteHeaderIsOfferedOnceBeforeAnyCommand)
{
    {
        Server server;
        TSmtpClient client;
        PointAt(client, server);
        client.Connect();
        FillAlert(client);
        client.PostMessage().FromAddress.clear();
        EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }), "Incomplete Header");
        EXPECT_EQ(client.FinalHeader()[0], "From: Tethermon<>");  // composed all the same
        client.PostMessage().FromAddress = "monitor@example.test";
        client.PostMessage().ToAddress.Clear();
        EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }), "Incomplete Header");
        client.Disconnect();
        EXPECT_EQ(server.Received(), "HELO tethermon\r\nQUIT\r\n");
    }
    {
        // The handler's sender reaches the envelope, not the header built before it.
        Server server;
        TSmtpClient client;
        PointAt(client, server);
        std::vector<int> types;
        client.OnHeaderIncomplete = [&](bool& handled, int hiType) {
            types.push_back(hiType);
            client.PostMessage().FromAddress = "late@example.test";
            handled = true;
        };
        client.Connect();
        FillAlert(client);
        client.PostMessage().FromAddress.clear();
        client.SendMailMessage();
        client.Disconnect();
        EXPECT_EQ(types, std::vector<int>{1});
        const std::string received = server.Received();
        EXPECT_NE(received.find("MAIL FROM:<late@example.test>\r\n"), std::string::npos);
        EXPECT_NE(received.find("From: Tethermon<>\r\n"), std::string::npos);
    }
}

TEST(SmtpSession, SendWithoutConnectionOffersOnConnectionRequired)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    FillAlert(client);
    EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }), "Not Connected");
    EXPECT_FALSE(client.Busy());

    client.OnConnectionRequired = [&](bool& handled) {
        client.Connect();
        handled = true;
    };
    client.SendMailMessage();
    client.Disconnect();
    EXPECT_EQ(server.Received(), "HELO tethermon\r\n" + AlertEnvelope + AlertData + "QUIT\r\n");
}

TEST(SmtpSession, ConnectWhileConnectedFails)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    client.Connect();
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "Already connected");
    EXPECT_TRUE(client.Connected());
    EXPECT_FALSE(client.Busy());
}

TEST(SmtpSession, DestroyingTheComponentSendsNothing)
{
    Server server;
    int disconnects = 0;
    {
        TSmtpClient client;
        PointAt(client, server);
        client.OnDisconnect = [&](TObject&) { ++disconnects; };
        client.Connect();
    }
    EXPECT_EQ(server.Received(), "HELO tethermon\r\n");
    EXPECT_EQ(disconnects, 0);
}

TEST(SmtpSession, LineBreaksThatCouldAddCommandsOrHeaderLinesAreRefused)
{
    struct TCase {
        const char* what;
        std::function<void(TSmtpClient&)> spoil;
    };
    const TCase cases[] = {
        {"FromAddress", [](TSmtpClient& c) { c.PostMessage().FromAddress = "a@example.test>\r\nRCPT TO:<b"; }},
        {"a recipient address", [](TSmtpClient& c) { c.PostMessage().ToBlindCarbonCopy.Add("<x\r\nDATA>"); }},
        {"a header line", [](TSmtpClient& c) { c.PostMessage().Subject = "hi\r\nBcc: victim@example.test"; }},
        {"a header line", [](TSmtpClient& c) { c.PostMessage().FromName = "Eve\nX-Evil: 1"; }},
        {"a recipient address", [](TSmtpClient& c) { c.PostMessage().ToAddress.Add("x@example.test\r"); }},
        {"a header line", [](TSmtpClient& c) { c.PostMessage().Date = std::string("today\0later", 11); }},
        {"a header line",
         [](TSmtpClient& c) { c.OnSendStart = [&c](TObject&) { c.FinalHeader().Add("X-Added: a\r\nb"); }; }},
        {"a header line", [](TSmtpClient& c) { c.Charset = "utf-8\r\nX: y"; }},
    };
    for (const TCase& c : cases) {
        Server server;
        TSmtpClient client;
        PointAt(client, server);
        client.Connect();
        FillAlert(client);
        c.spoil(client);
        EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }),
                  std::string("Line break or NUL in ") + c.what + ": the message is refused");
        client.Disconnect();
        EXPECT_EQ(server.Received(), "HELO tethermon\r\nQUIT\r\n") << c.what;
    }

    Server server;
    TSmtpClient client;
    PointAt(client, server);
    client.UserID = "me\r\nMAIL FROM:<x>";
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "Line break or NUL in UserID: the message is refused");
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.Busy());
}

TEST(SmtpSession, OversizedHeaderBlockIsRefusedBeforeAnyCommand)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    client.Connect();
    FillAlert(client);
    client.PostMessage().Subject = std::string(65500, 's');
    EXPECT_THROW(client.SendMailMessage(), ERangeError);
    client.PostMessage().Subject = "Link lost";
    client.SendMailMessage();
    client.Disconnect();
    EXPECT_EQ(server.Received(), "HELO tethermon\r\n" + AlertEnvelope + AlertData + "QUIT\r\n");
}

// Header lines are dot-stuffed like the body: "." must not end the data, and
// ".x" must keep its dot.
TEST(SmtpSession, HeaderLinesAreDotStuffed)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    client.OnSendStart = [&](TObject&) {
        client.FinalHeader().Add(".");
        client.FinalHeader().Add(".x-dotted: yes");
    };
    client.Connect();
    FillAlert(client);
    client.SendMailMessage();
    client.Disconnect();
    const std::string header = AlertData.substr(0, AlertData.find("\r\n\r\n") + 2);
    EXPECT_EQ(server.Received(), "HELO tethermon\r\n" + AlertEnvelope + header + "..\r\n..x-dotted: yes\r\n\r\n\r\n.\r\nQUIT\r\n");
}

TEST(SmtpSession, BodyEntriesCannotEndTheDataEarly)
{
    Server server;
    TSmtpClient client;
    PointAt(client, server);
    client.Connect();
    FillAlert(client);
    client.PostMessage().Body = {"first\r\n.\r\nRSET", ".\n.hidden\rlast", ""};
    client.SendMailMessage();
    client.Disconnect();
    const std::string received = server.Received();
    const std::string body = "\r\nfirst\r\n..\r\nRSET\r\n..\r\n..hidden\r\nlast\r\n\r\n.\r\nQUIT\r\n";
    EXPECT_EQ(received.substr(received.size() - body.size()), body);
    EXPECT_EQ(received.find("\r\n.\r\n"), received.size() - std::string(".\r\nQUIT\r\n").size() - 2);
}
