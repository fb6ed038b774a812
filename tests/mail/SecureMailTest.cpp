// Sessions with TLS and a login: against Debian's aiosmtpd on 127.0.0.1 with
// certificates from CAs that the test makes with openssl, and against the
// scripted server where the exact bytes matter.
#include "mail/MailWorker.h"
#include "mail/SmtpClient.h"
#include "platform/Exceptions.h"
#include "tests/mail/AlertSession.h"
#include "tests/mail/RealSmtpServer.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestHosts.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <thread>

namespace {

const std::string User = "alert";
const std::string Password = "s3cret pass";

// The certificates, made once: "good" for 127.0.0.1 from the CA the client
// trusts, "other" the same from another CA, "misnamed" for another name.
const TTempDir& Certificates()
{
    static const TTempDir dir;
    static const bool made = [] {
        MakeCertificate(dir.Path().string(), "good", "IP:127.0.0.1");
        MakeCertificate(dir.Path().string(), "other", "IP:127.0.0.1");
        MakeCertificate(dir.Path().string(), "misnamed", "DNS:mail.example.test");
        return true;
    }();
    (void)made;
    return dir;
}

// Each test runs with STARTTLS and with TLS from the first byte.
class SecureServer : public ::testing::TestWithParam<std::string> {
protected:
    // aiosmtpd requiring a login, with the named certificate.
    void Start(const std::string& certificate = "good", std::vector<std::string> more = {})
    {
        std::vector<std::string> options{"--tls", GetParam(), Certificates() / (certificate + ".pem"),
                                         Certificates() / (certificate + ".key"), "--login", User, Password};
        options.insert(options.end(), more.begin(), more.end());
        FServer.emplace(FDir.Path().string(), options);
    }

    // tethermon-mail trusting the named certificate's CA.
    TRun Send(const std::string& ca, std::vector<std::string> more = {})
    {
        std::vector<std::string> argv{MAIL_TOOL, "--server", "127.0.0.1", "--port", std::to_string(FServer->Port()),
                                      "--tls", GetParam(), "--ca-file", Certificates() / (ca + "-ca.pem"), "--user", User,
                                      "--helo", "tethermon", "--from", "monitor@example.test", "--to",
                                      "admin@example.test", "--subject", "Link lost"};
        argv.insert(argv.end(), more.begin(), more.end());
        return RunProgram(argv);
    }

    std::string PasswordFile() { return WriteFile(FDir / "password", Password + "\nsecond line\n"); }

    // A client that logs in to the server by the name or address host,
    // trusting the named certificate's CA; its statuses up to level go to
    // transcript.
    void Prepare(TSmtpClient& client, const std::string& host, const std::string& ca, int level,
                 std::string& transcript)
    {
        client.Host = host;
        client.Port = FServer->Port();
        client.UserID = "tethermon";
        client.Security = GetParam() == "implicit" ? ssTls : ssStartTls;
        client.CaFile = Certificates() / (ca + "-ca.pem");
        client.UserName = User;
        client.Password = Password;
        client.ReportLevel = level;
        client.OnStatus = [&transcript](TObject&, const std::string& status) { transcript += status + "\n"; };
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(FDir.Path() / name); }

    TTempDir FDir;
    std::optional<TRealSmtpServer> FServer;
};

} // namespace

// The whole road: TLS, the login, the message with its attachments, as a
// real server and Python's email package read them; the transcript shows the
// login masked.
TEST_P(SecureServer, GoodLoginSendsAttachmentsIntact)
{
    Start();
    const std::string report = WriteFile(FDir / "report.txt", "line one\n.line two\n");
    const std::string data = WriteFile(FDir / "data.bin", RandomBytes(300000, 7));
    const TRun run =
        Send("good", {"--password-file", PasswordFile(), "--attach", report, "--attach", data, "--verbose"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FServer->Check(FDir / "1.eml", {report, data}), "");
    EXPECT_EQ(ReadFile(FDir / "1.envelope"), "monitor@example.test\nadmin@example.test\nTLSv1.3\nalert\n");
    EXPECT_EQ(ReadFile(FDir / "logins"), "PLAIN alert ok\n");

    EXPECT_NE(run.Err.find("TLS started: TLSv1.3"), std::string::npos) << run.Err;
    // Nor its length: the write's byte count is left out.
    EXPECT_NE(run.Err.find("Transaction: AUTH PLAIN ****\nReadLn\n235"), std::string::npos) << run.Err;
    // Neither the password nor any base64 form of it: "\0alert\0s3cret pass", "s3cret pass".
    for (const char* secret : {"s3cret", "AGFsZXJ0AHMzY3JldCBwYXNz", "czNjcmV0IHBhc3M"})
        EXPECT_EQ(run.Err.find(secret), std::string::npos) << secret;
}

// AUTH LOGIN where PLAIN is not offered; one session carries two messages,
// ready between them although the server sent TLS records of its own (the
// session tickets of TLS 1.3) after the handshake.
TEST_P(SecureServer, LoginMechanismWhenPlainIsNotOffered)
{
    Start("good", {"--mechanisms", "LOGIN"});
    std::string transcript;
    TSmtpClient client;
    Prepare(client, "127.0.0.1", "good", rlOperation, transcript);
    client.Connect();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(client.Ready());
        FillAlert(client);
        client.SendMailMessage();
    }
    client.Disconnect();
    EXPECT_TRUE(Exists("2.eml"));
    EXPECT_EQ(ReadFile(FDir / "logins"), "LOGIN alert ok\n");
    EXPECT_NE(transcript.find("Transaction: AUTH LOGIN\n"), std::string::npos);
    EXPECT_EQ(transcript.find("s3cret"), std::string::npos);
    EXPECT_EQ(transcript.find("YWxlcnQ"), std::string::npos);  // the user name in base64
}

// The password from the environment; the server's refusal is the last line.
TEST_P(SecureServer, WrongPasswordFailsWithTheServersReply)
{
    Start();
    setenv("TETHERMON_MAIL_PASSWORD", "wrong", 1);
    const TRun run = Send("good");
    unsetenv("TETHERMON_MAIL_PASSWORD");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(LastLine(run.Err), "535 5.7.8 Authentication credentials invalid");
    EXPECT_EQ(ReadFile(FDir / "logins"), "PLAIN alert refused\n");
    EXPECT_FALSE(Exists("1.eml"));
}

// A certificate from a CA the client does not trust, or for another name,
// ends the session before the login or the envelope.
TEST_P(SecureServer, UnverifiedCertificateSendsNothing)
{
    const std::pair<std::string, std::string> cases[] = {
        {"other", "The server's certificate did not verify: unable to get local issuer certificate"},
        {"misnamed", "The server's certificate did not verify: IP address mismatch"},
    };
    for (const auto& [certificate, failure] : cases) {
        SCOPED_TRACE(certificate);
        Start(certificate);
        // The client trusts the good CA, and the misnamed certificate's own.
        const TRun run = Send(certificate == "misnamed" ? "misnamed" : "good", {"--password-file", PasswordFile()});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(LastLine(run.Err), failure);
        EXPECT_FALSE(Exists("logins"));
        EXPECT_FALSE(Exists("1.eml"));
        FServer.reset();
    }
}

// The certificate is checked against the name asked for, whichever of its
// addresses took the connection: here the second, after ::1 refused.
TEST_P(SecureServer, CertificateNamesTheHostNotTheAddressTried)
{
    Start("misnamed");
    AddHost("::1", "mail.example.test");
    AddHost("127.0.0.1", "mail.example.test");
    std::string transcript;
    TSmtpClient client;
    Prepare(client, "mail.example.test", "misnamed", rlTransfer, transcript);
    client.Connect();
    client.Disconnect();
    const std::string port = std::to_string(FServer->Port());
    const std::string fallback = "Connection to [::1]:" + port + " failed: 111:Connection refused\n" +
                                 "Connecting to 127.0.0.1:" + port + "\nConnected\n";
    EXPECT_NE(transcript.find(fallback), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("TLS started: TLSv1.3"), std::string::npos) << transcript;
    EXPECT_EQ(ReadFile(FDir / "logins"), "PLAIN alert ok\n");
}

// The program's worker: a message given before the session is known waits
// for it; the password given later counts from the next connection.
TEST_P(SecureServer, WorkerWaitsForItsSessionAndTakesALaterPassword)
{
    Start();
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> done;
    TMailWorker worker({.OnConnected = {}, .OnSending = {}, .OnDone = [&](const TMailMessage& m, const TMailOutcome& o) {
                            std::lock_guard guard(lock);
                            done.push_back(m.Subject + (o.Done ? " sent" : " failed"));
                            changed.notify_all();
                        }});
    const auto alert = [](const std::string& subject) {
        TMailMessage m;
        m.FromAddress = "monitor@example.test";
        m.ToAddress = "admin@example.test";
        m.Subject = subject;
        return m;
    };
    worker.Send(alert("early"));
    TMailSettings session;
    session.Host = "127.0.0.1";
    session.Port = FServer->Port();
    session.UserID = "tethermon";
    session.TimeOutMs = 30000;
    session.Security = GetParam() == "implicit" ? ssTls : ssStartTls;
    session.CaFile = Certificates() / "good-ca.pem";
    session.UserName = User;
    session.Password = "wrong";
    worker.Open(session);
    worker.SetLogin(User, Password);
    worker.Send(alert("later"));
    std::unique_lock guard(lock);
    changed.wait_for(guard, std::chrono::seconds(30), [&] { return done.size() == 2; });
    EXPECT_EQ(done, (std::vector<std::string>{"early failed", "later sent"}));
    EXPECT_EQ(ReadFile(FDir / "logins"), "PLAIN alert refused\nPLAIN alert ok\n");
}

INSTANTIATE_TEST_SUITE_P(Tls, SecureServer, ::testing::Values("starttls", "implicit"));

// Refused before the connection: nothing listens on the port, and the
// failure is the refusal, not a failed connection.
TEST(SecureLogin, RefusedOverAPlainConnection)
{
    const std::string refusal = "A login is never sent over an unencrypted connection: choose STARTTLS or TLS";
    TSmtpClient client;
    client.Host = "127.0.0.1";
    client.Port = 1;
    client.UserName = User;
    client.Password = Password;
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), refusal);
    EXPECT_FALSE(client.Busy());

    TTempDir dir;
    const TRun run = RunProgram({MAIL_TOOL, "--server", "127.0.0.1", "--port", "1", "--user", User,
                                 "--password-file", WriteFile(dir / "password", Password), "--from",
                                 "monitor@example.test", "--to", "admin@example.test"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(LastLine(run.Err), refusal);

    // A login needs a password from somewhere other than the command line.
    const TRun usage = RunProgram({MAIL_TOOL, "--server", "127.0.0.1", "--tls", "starttls", "--user", User, "--from",
                                   "monitor@example.test", "--to", "admin@example.test"});
    EXPECT_EQ(usage.ExitCode, 2);
}

TEST(SecureLogin, StartTlsAskedOfAServerWithoutIt)
{
    TScriptedServer server;
    server.Reply("EHLO", {"250-scripted hello\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    client.Security = ssStartTls;
    client.UserName = User;
    client.Password = Password;
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "The server does not offer STARTTLS");
    EXPECT_EQ(server.Received(), "EHLO tethermon\r\nQUIT\r\n");
    EXPECT_FALSE(client.Connected());
}

// A server that takes the connection and never answers the handshake: the
// wait ends at TimeOut, or at once when another thread aborts it.
TEST(SecureLogin, HandshakeWaitsAreBoundedAndAbortable)
{
    for (const bool abort : {false, true}) {
        TScriptedServer server;
        server.Reply(TScriptedServer::Greeting, {TScriptedServer::Silent});
        TSmtpClient client;
        PointAt(client, server);
        client.Security = ssTls;
        std::thread aborter;
        if (abort) {
            client.ReportLevel = rlOperation;
            client.OnStatus = [&](TObject&, const std::string& status) {
                if (status == "StartTls") aborter = std::thread([&] { client.Abort(); });
            };
        } else {
            client.TimeOut = 300;
        }
        EXPECT_EQ(FailureOf<EAbortError>([&] { client.Connect(); }),
                  abort ? "TLS handshake aborted" : "no reply within 300 ms");
        if (aborter.joinable()) aborter.join();
        EXPECT_FALSE(client.Connected());
    }
}

// Bytes that follow the reply to STARTTLS came in the clear, where anyone on
// the way could have put them: they end the session instead of being read
// as replies after the handshake.
TEST(SecureLogin, DataInTheClearAfterStartTlsEndsTheSession)
{
    TScriptedServer server;
    server.Reply("EHLO", {"250-scripted hello\r\n250 STARTTLS\r\n"});
    server.Reply("STARTTLS", {"220 go ahead\r\n250 injected\r\n"});
    TSmtpClient client;
    PointAt(client, server);
    client.Security = ssStartTls;
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), "Protocol error: data sent in the clear before TLS");
    EXPECT_EQ(server.Received(), "EHLO tethermon\r\nSTARTTLS\r\n");
    EXPECT_FALSE(client.Connected());
}
