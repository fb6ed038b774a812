// Messages sent to Debian's aiosmtpd on 127.0.0.1 and parsed back by
// Python's email package.
#include "mail/SmtpClient.h"
#include "tests/mail/RealSmtpServer.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

class RealServer : public ::testing::Test {
protected:
    RealServer() : FServer(FDir.Path().string()) {}

    // Files of the sizes where encodings go wrong, and a large random one.
    std::vector<std::string> MakeFiles()
    {
        std::vector<std::string> files;
        for (size_t size : {0u, 1u, 45u, 46u, 59u, 1u << 20})
            files.push_back(WriteFile(FDir / ("file-" + std::to_string(size) + ".bin"), RandomBytes(size, size)));
        return files;
    }

    void Send(UUMethods method, const std::vector<std::string>& files)
    {
        TSmtpClient client;
        client.Host = "127.0.0.1";
        client.Port = FServer.Port();
        client.UserID = "tethermon";
        client.EncodeType = method;
        TPostMessage& m = client.PostMessage();
        m.FromAddress = "monitor@example.test";
        m.FromName = "Tethermon";
        m.ToAddress = {"Admin <admin@example.test>"};
        m.ToBlindCarbonCopy = {"SMTP:audit@example.test"};
        m.Subject = "Files";
        m.Body = {"The files:", ".", ".starts with a dot"};
        for (const std::string& f : files) m.Attachments.Add(f);
        client.Connect();
        client.SendMailMessage();
        client.Disconnect();
    }

    TTempDir FDir;
    TRealSmtpServer FServer;
};

} // namespace

TEST_F(RealServer, Base64AttachmentsArriveByteForByte)
{
    const std::vector<std::string> files = MakeFiles();
    Send(uuMime, files);
    EXPECT_EQ(FServer.Check(FDir / "1.eml", files), "");
    EXPECT_EQ(ReadFile(FDir / "1.envelope"), "monitor@example.test\nadmin@example.test\naudit@example.test\n");
    const std::string message = ReadFile(FDir / "1.eml");
    EXPECT_NE(message.find("\r\nThe files:\r\n.\r\n.starts with a dot\r\n--"), std::string::npos);
}

TEST_F(RealServer, UuencodedAttachmentsDecodeLineByLine)
{
    const std::vector<std::string> files = MakeFiles();
    Send(uuCode, files);
    EXPECT_EQ(FServer.Check(FDir / "1.eml", files), "");
}

TEST_F(RealServer, CommandLineSenderWithTwoAttachments)
{
    const std::string report = WriteFile(FDir / "report.txt", "line one\nline two\n");
    const std::string data = WriteFile(FDir / "data.bin", RandomBytes(70000, 9));
    const TRun run = RunProgram({MAIL_TOOL, "--server", "127.0.0.1", "--port", std::to_string(FServer.Port()),
                                 "--helo", "tethermon", "--from", "monitor@example.test", "--to",
                                 "admin@example.test", "--subject", "Two files", "--attach", report, "--attach",
                                 data});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FServer.Check(FDir / "1.eml", {report, data}), "");
}

// Names with a quote or outside ASCII, and a file whose size the system
// reports as 0, as a real MIME parser reads them.
TEST_F(RealServer, AttachmentNamesAndFilesWithoutASize)
{
    const std::string quoted = WriteFile(FDir / "say \"hi\".txt", "hi\n");
    const std::string cyrillic = WriteFile(FDir / "отчёт за май.txt", "отчёт\n");
    const TRun run = RunProgram({MAIL_TOOL, "--server", "127.0.0.1", "--port", std::to_string(FServer.Port()),
                                 "--helo", "tethermon", "--from", "monitor@example.test", "--to",
                                 "admin@example.test", "--attach", quoted, "--attach", cyrillic, "--attach",
                                 "/proc/version"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(FServer.Check(FDir / "1.eml", {quoted, cyrillic, "/proc/version"}), "");
}
