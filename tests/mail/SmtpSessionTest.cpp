// The SMTP dialogue against a scripted server on 127.0.0.1 that records the
// exact bytes it receives.
#include "mail/SmtpClient.h"
#include "platform/Exceptions.h"
#include "tests/mail/AlertSession.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScriptedSession.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Server = TScriptedServer;

} // namespace

// One session against a scripted server of its own.
class SmtpSession : public testing::Test {
protected:
    // Replies by command word, as TScriptedServer::Reply takes them.
    void Script(std::initializer_list<std::pair<std::string, std::deque<std::string>>> replies)
    {
        for (const auto& [word, texts] : replies) server.Reply(word, texts);
    }

    TScriptedSession<TSmtpClient> FSession;
    TScriptedServer& server = FSession.Server;
    TSmtpClient& client = FSession.Client;
};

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

TEST_F(SmtpSession, SendsTheAlertByteForByte)
{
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

TEST_F(SmtpSession, SendsSeveralMessagesOverOneSession)
{
    client.Connect();
    for (int i = 0; i < 2; ++i) {
        FillAlert(client);
        client.SendMailMessage();
    }
    client.Disconnect();
    EXPECT_EQ(server.Received(), "HELO tethermon\r\n" + AlertEnvelope + AlertData + AlertEnvelope + AlertData + "QUIT\r\n");
}

TEST_F(SmtpSession, RefusedGreetingQuitsAndFailsWithTheGreeting)
{
    Script({{Server::Greeting, {"554 no service here\r\n"}}});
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

TEST(SmtpSessionCases, RefusedHeloIsOfferedToTheHandlerOnce)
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
        TScriptedSession<TSmtpClient> session({{"HELO", c.heloReplies}});
        TScriptedServer& server = session.Server;
        TSmtpClient& client = session.Client;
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

TEST_F(SmtpSession, EmptyUserIdSendsHeloWithItsBlank)
{
    client.UserID = "";
    client.Connect();
    client.Disconnect();
    EXPECT_EQ(server.Received(), "HELO \r\nQUIT\r\n");
}

TEST_F(SmtpSession, RefusedRecipientsAreReportedAsStoredAndTheSendGoesOn)
{
    Script({{"RCPT", {"550 no such user\r\n", "250 ok\r\n", "551 not here\r\n", "250 ok\r\n"}}});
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

TEST(SmtpSessionCases, RefusalsOfTheTransactionFailWithTheReplyLine)
{
    for (const char* word : {"RSET", "MAIL", "DATA"}) {
        TScriptedSession<TSmtpClient> session({{word, {"451 local error\r\n"}}});
        TSmtpClient& client = session.Client;
        client.Connect();
        FillAlert(client);
        EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }), "451 local error\r\n") << word;
        EXPECT_TRUE(client.Connected());
        EXPECT_FALSE(client.Busy());
        EXPECT_EQ(client.PostMessage().ToAddress.Count(), 1);
    }
}

TEST_F(SmtpSession, RefusalAfterTheFinalDotRaisesOnFailureAndKeepsTheMessage)
{
    Script({{".", {"451 try again later\r\n", "250 queued\r\n"}}});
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

TEST_F(SmtpSession, ClearParamsFalseKeepsRecipientsAndAttachments)
{
    client.ClearParams = false;
    client.Connect();
    FillAlert(client);
    client.PostMessage().ToCarbonCopy.Add("cc@example.test");
    client.SendMailMessage();
    client.Disconnect();
    EXPECT_EQ(client.PostMessage().ToAddress.Count(), 1);
    EXPECT_EQ(client.PostMessage().ToCarbonCopy.Count(), 1);
}

TEST_F(SmtpSession, RefusedQuitFailsAfterClosing)
{
    Script({{"QUIT", {"500 what\r\n"}}});
    client.Connect();
    EXPECT_EQ(FailureOf([&] { client.Disconnect(); }), "500 what\r\n");
    EXPECT_FALSE(client.Connected());
}

// Another thread gives the session up: the wait for the greeting ends at
// once, and nothing more is said to a server in an unknown state.
TEST_F(SmtpSession, AbortFromAnotherThreadEndsAWaitWithoutTimeOut)
{
    Script({{Server::Greeting, {Server::Silent}}});
    TWhenWaiting stopper([&] { client.Abort(); });
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "Socket readln aborted");
    EXPECT_TRUE(stopper.SawWait());
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(server.Received(), "");
}

TEST_F(SmtpSession, SendRequestedWhileBusyIsDropped)
{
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

TEST(SmtpSessionCases, IncompleteHeaderIsOfferedOnceBeforeAnyCommand)
{
    {
        TScriptedSession<TSmtpClient> session;
        TScriptedServer& server = session.Server;
        TSmtpClient& client = session.Client;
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
        TScriptedSession<TSmtpClient> session;
        TScriptedServer& server = session.Server;
        TSmtpClient& client = session.Client;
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

TEST_F(SmtpSession, SendWithoutConnectionOffersOnConnectionRequired)
{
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

TEST_F(SmtpSession, ConnectWhileConnectedFails)
{
    client.Connect();
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "Already connected");
    EXPECT_TRUE(client.Connected());
    EXPECT_FALSE(client.Busy());
}

TEST(SmtpSessionCases, DestroyingTheComponentSendsNothing)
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

TEST(SmtpSessionCases, LineBreaksThatCouldAddCommandsOrHeaderLinesAreRefused)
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
        TScriptedSession<TSmtpClient> session;
        TScriptedServer& server = session.Server;
        TSmtpClient& client = session.Client;
        client.Connect();
        FillAlert(client);
        c.spoil(client);
        EXPECT_EQ(FailureOf([&] { client.SendMailMessage(); }),
                  std::string("Line break or NUL in ") + c.what + ": the message is refused");
        client.Disconnect();
        EXPECT_EQ(server.Received(), "HELO tethermon\r\nQUIT\r\n") << c.what;
    }

    TScriptedSession<TSmtpClient> session;
    TSmtpClient& client = session.Client;
    client.UserID = "me\r\nMAIL FROM:<x>";
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "Line break or NUL in UserID: the message is refused");
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.Busy());
}

TEST_F(SmtpSession, OversizedHeaderBlockIsRefusedBeforeAnyCommand)
{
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
TEST_F(SmtpSession, HeaderLinesAreDotStuffed)
{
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

TEST_F(SmtpSession, BodyEntriesCannotEndTheDataEarly)
{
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
