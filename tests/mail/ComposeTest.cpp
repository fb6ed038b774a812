// Header lines, body text and attachment parts as BuildMessage composes them.
#include "mail/ExtStrings.h"
#include "mail/SmtpClient.h"
#include "platform/Exceptions.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// Copying into a vector lets EXPECT_EQ compare whole lists and print both of them on failure.
std::vector<std::string> Lines(const TStringList& list)
{
    return {list.begin(), list.end()};
}

// Reads the composed body back as text from the client's BodyStream.
std::string Body(TSmtpClient& client)
{
    return std::string(client.BodyStream().View());
}

} // namespace

TEST(ExtStrings, HeaderIndex)
{
    TExStringList list;
    // Sorted or not, an empty list finds nothing.
    EXPECT_EQ(list.HeaderIndex("Subject"), -1);
    list.SetSorted(true);
    EXPECT_EQ(list.HeaderIndex("Subject"), -1);

    TExStringList unsorted;
    for (const char* line : {"Subject", "From: a", "Subject: first", "subject: second"}) unsorted.Add(line);
    EXPECT_EQ(unsorted.HeaderIndex("SUBJECT"), 2);  // a line without ":" never matches
    EXPECT_EQ(unsorted.HeaderIndex("To"), -1);

    TExStringList sorted;
    sorted.SetSorted(true);
    // Lines added to a sorted list are kept in name order. The loop then finds each line by the
    // text before its colon.
    for (const char* line : {"To: c", "Date: d", "From: a", "Subject: s", "X-Mailer: m"}) sorted.Add(line);
    EXPECT_EQ(Lines(sorted), (std::vector<std::string>{"Date: d", "From: a", "Subject: s", "To: c", "X-Mailer: m"}));
    for (int i = 0; i < sorted.Count(); ++i) {
        const std::string name = sorted[i].substr(0, sorted[i].find(':'));
        EXPECT_EQ(sorted.HeaderIndex(name), i) << name;
    }
    EXPECT_EQ(sorted.HeaderIndex("Reply-To"), -1);
}

TEST(ExtStrings, SetHeaderReplacesAddsAndRemoves)
{
    TExStringList list;
    for (const char* line : {"From: a", "To: b", "SUBJECT: old", "Mime-Version: 1.0"}) list.Add(line);
    // The matching line is replaced where it stands, and it takes the spelling passed in
    // ("Subject", not "SUBJECT").
    list.SetHeader("Subject", "new");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"From: a", "To: b", "Subject: new", "Mime-Version: 1.0"}));
    // A header that is not present is appended at the end, here index 4.
    list.SetHeader("Date", "today");
    EXPECT_EQ(list[4], "Date: today");
    // An empty value removes the line. Removing a header that is absent, like Reply-To, changes
    // nothing.
    list.SetHeader("Subject", "");
    list.SetHeader("Reply-To", "");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"From: a", "To: b", "Mime-Version: 1.0", "Date: today"}));

    TExStringList sorted;
    sorted.SetSorted(true);
    sorted.SetHeader("To", "b");
    sorted.SetHeader("From", "a");
    // In the sorted list, "to" matches "To: b" and replaces it with the new spelling and value.
    sorted.SetHeader("to", "c");
    EXPECT_EQ(Lines(sorted), (std::vector<std::string>{"From: a", "to: c"}));
}

TEST(Compose, HeaderLines)
{
    TSmtpClient client;
    TPostMessage& m = client.PostMessage();
    // With nothing set, only a From line with an empty address and the two MIME lines are written.
    client.BuildMessage();
    EXPECT_EQ(Lines(client.FinalHeader()),
              (std::vector<std::string>{"From: <>", "Mime-Version: 1.0", "Content-Type: text/plain; charset=us-ascii"}));

    m.FromName = "Monitor ";
    // The name is written as given, trailing space included, before "<address>". To addresses are
    // joined with "," and no space. The blind copy never appears in the header.
    m.ToAddress = {"a@example.test", "Admin <b@example.test>", "c@example.test"};
    m.ToCarbonCopy = {"d@example.test"};
    m.ToBlindCarbonCopy = {"hidden@example.test"};
    m.LocalProgram = "Tethermon";
    m.ReplyTo = "noc@example.test";
    m.Date = "Mon, 1 Jan 2024 00:00:00 +0000";
    client.BuildMessage();
    EXPECT_EQ(Lines(client.FinalHeader()),
              (std::vector<std::string>{"From: Monitor <>",
                                        "To: a@example.test,Admin <b@example.test>,c@example.test",
                                        "CC: d@example.test", "X-Mailer: Tethermon", "Reply-To: noc@example.test",
                                        "Date: Mon, 1 Jan 2024 00:00:00 +0000", "Mime-Version: 1.0",
                                        "Content-Type: text/plain; charset=us-ascii"}));

    // Subject is placed after CC, which moves X-Mailer from index 3 to 4.
    m.Subject = "Link lost";
    client.BuildMessage();
    EXPECT_EQ(client.FinalHeader()[3], "Subject: Link lost");
    EXPECT_EQ(client.FinalHeader()[4], "X-Mailer: Tethermon");
}

TEST(Compose, ContentTypeOfASinglePart)
{
    const std::pair<int, std::string> cases[] = {
        {mtPlain, "text/plain"}, {mtEnriched, "text/enriched"}, {mtSgml, "text/sgml"},
        {mtTabSeperated, "text/tab-separated-values"}, {mtHtml, "text/html"}, {9, "text/plain"},
    };
    // The value 9 is not a named subtype and falls back to text/plain. An empty Charset still
    // writes "charset=" with nothing after it.
    for (const auto& [subType, type] : cases) {
        TSmtpClient client;
        client.SubType = static_cast<TSubType>(subType);
        client.Charset = "";
        client.BuildMessage();
        EXPECT_EQ(client.FinalHeader()[2], "Content-Type: " + type + "; charset=");
    }
}

TEST(Compose, BodyLinesAreDotStuffed)
{
    TSmtpClient client;
    client.PostMessage().Body = {".", ".ab", "", "a.b", " ."};
    // A line starting with "." gets one more ".", and dots elsewhere stay as they are. Every line
    // ends in CRLF, the empty one included.
    client.BuildMessage();
    EXPECT_EQ(Body(client), "..\r\n..ab\r\n\r\na.b\r\n .\r\n");
}

TEST(Compose, BoundaryShape)
{
    TTempDir dir;
    TSmtpClient client;
    client.PostMessage().Attachments.Add(WriteFile(dir / "a", ""));
    // Fifty builds exercise the changing letters. The fixed parts are twenty '=' plus "54535" at
    // the front and "====" at the end, with six letters from 'a' to 'y' between them.
    for (int i = 0; i < 50; ++i) {
        client.BuildMessage();
        const std::string& b = client.Boundary();
        ASSERT_EQ(b.size(), 35u);
        EXPECT_EQ(b.substr(0, 25), std::string(20, '=') + "54535");
        EXPECT_EQ(b.substr(31), "====");
        for (char c : b.substr(25, 6)) EXPECT_TRUE(c >= 'a' && c <= 'y') << b;
    }
    // A message without attachments keeps the last boundary.
    const std::string last = client.Boundary();
    // Without attachments no new boundary is drawn.
    client.PostMessage().Attachments.Clear();
    client.BuildMessage();
    EXPECT_EQ(client.Boundary(), last);
}

TEST(Compose, MultipartMessage)
{
    TTempDir dir;
    TSmtpClient client;
    client.SubType = mtHtml;
    client.Charset = "utf-8";
    TPostMessage& m = client.PostMessage();
    m.Body = {"see the files", ".hidden"};
    const std::string empty = WriteFile(dir / "empty.bin", "");
    const std::string abc = WriteFile(dir / "abc.txt", "abc");
    m.Attachments = {empty, abc};
    std::vector<std::string> events;
    client.OnEncodeStart = [&](const std::string& f) { events.push_back("start " + f); };
    client.OnEncodeEnd = [&](const std::string& f) { events.push_back("end " + f); };
    client.BuildMessage();

    const std::string& b = client.Boundary();
    // With attachments, the Content-Type header at index 2 becomes multipart/mixed with the quoted
    // boundary.
    EXPECT_EQ(client.FinalHeader()[2], "Content-Type: multipart/mixed; boundary=\"" + b + "\"");
    const auto part = [&](const std::string& name) {
        return "--" + b + "\r\nContent-Type: application/octet-stream; name=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
               "\"\r\n\r\n";
    };
    // The text part is text/plain with the charset, even though SubType is mtHtml. Its lines are
    // dot-stuffed. The empty file gives a part header with no encoded lines, "abc" encodes to
    // "YWJj", and the closing boundary ends in "--".
    EXPECT_EQ(Body(client), "--" + b + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                                "see the files\r\n..hidden\r\n" + part("empty.bin") + part("abc.txt") + "YWJj\r\n" +
                                "--" + b + "--\r\n");
    // Each attachment raises start and end in attachment order, the empty one included.
    EXPECT_EQ(events, (std::vector<std::string>{"start " + empty, "end " + empty, "start " + abc, "end " + abc}));

    // Without body lines the text part is empty.
    m.Body.Clear();
    m.Attachments = {abc};
    client.BuildMessage();
    // The expected part is rebuilt with client.Boundary() written over the boundary just after the
    // leading "--".
    EXPECT_EQ(Body(client), "--" + client.Boundary() + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                                part("abc.txt").replace(2, b.size(), client.Boundary()) + "YWJj\r\n--" +
                                client.Boundary() + "--\r\n");
}

TEST(Compose, PartNamesDropTheFolders)
{
    const std::pair<std::string, std::string> cases[] = {
        {"dir/sub/report.txt", "report.txt"}, {"C:\\logs\\ping.log", "ping.log"},
        {"C:report.txt", "report.txt"},       {"plain.txt", "plain.txt"}};
    // None of these files exist, so BuildMessage throws after OnAttachmentNotFound gets the raw
    // entry. The part header written before the throw already names the file after its last '/',
    // '\\' or ':'.
    for (const auto& [entry, name] : cases) {
        TSmtpClient client;
        client.PostMessage().Attachments.Add(entry);
        std::string notFound;
        client.OnAttachmentNotFound = [&](const std::string& f) { notFound = f; };
        EXPECT_THROW(client.BuildMessage(), EStreamError);
        EXPECT_EQ(notFound, entry);
        EXPECT_NE(Body(client).find("; name=\"" + name + "\"\r\n"), std::string::npos) << entry;
    }
}

// Printable ASCII goes in a quoted string with '"' escaped (RFC 2045); any
// other name is percent-encoded UTF-8 (RFC 2231).
TEST(Compose, AttachmentNamesAreQuotedAsMimeHasThem)
{
    TTempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"report.txt", "name=\"report.txt\""},
        {"say \"hi\".txt", "name=\"say \\\"hi\\\".txt\""},
        {"50% (a;b) 'c'.txt", "name=\"50% (a;b) 'c'.txt\""},
        {"отчёт.txt", "name*=utf-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.txt"},
        {"tab\there", "name*=utf-8''tab%09here"},
    };
    // Each name is created as a real file. The same parameter must appear in Content-Type as
    // "name" and in Content-Disposition as "filename".
    for (const auto& [name, parameter] : cases) {
        TSmtpClient client;
        client.PostMessage().Attachments = {WriteFile(dir / name, "x")};
        client.BuildMessage();
        const std::string body = Body(client);
        EXPECT_NE(body.find("Content-Type: application/octet-stream; " + parameter + "\r\n"), std::string::npos) << body;
        EXPECT_NE(body.find("Content-Disposition: attachment; file" + parameter + "\r\n"), std::string::npos) << body;
    }
}

// A file is read to its end, not to the size the system reports: files under
// /proc report 0.
TEST(Compose, AttachmentsAreReadToTheirEnd)
{
    // Encoding the same bytes directly with TUUProcessor gives the expected text. The attachment
    // matches it only if all the bytes were read.
    const std::string version = ReadFile("/proc/version");
    ASSERT_FALSE(version.empty());
    TMemoryStream source, encoded;
    source.WriteText(version);
    TUUProcessor encoder;
    encoder.SourceStream = &source;
    encoder.TargetStream = &encoded;
    encoder.Encode();

    TSmtpClient client;
    client.PostMessage().Attachments = {"/proc/version"};
    client.BuildMessage();
    EXPECT_NE(Body(client).find("filename=\"version\"\r\n\r\n" + std::string(encoded.View()) + "--"), std::string::npos)
        << Body(client);
}

// A file that changes while it is read would go out cut short or mixed from
// two versions; a device or a folder is no file to attach.
TEST(Compose, AttachmentsThatChangeOrAreNoFilesFail)
{
    TTempDir dir;
    const std::string file = dir / "growing.log";
    // Each change runs from OnEncodeStart, after reading of the file has begun. Shrinking to 10
    // bytes and growing by "more" both fail with the same message.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"shrinks", [&] { std::filesystem::resize_file(file, 10); }},
        {"grows", [&] { std::ofstream(file, std::ios::app) << "more"; }},
    };
    for (const auto& [what, change] : changes) {
        // The file is rewritten each round, so the second change again starts from 100000 bytes.
        WriteFile(file, std::string(100000, 'a'));
        TSmtpClient client;
        client.PostMessage().Attachments = {file};
        client.OnEncodeStart = [&](const std::string&) { change(); };
        EXPECT_EQ(FailureOf<EStreamError>([&] { client.BuildMessage(); }),
                  "The file \"" + file + "\" changed while it was read")
            << what;
    }
    // Both entries exist, so OnAttachmentNotFound stays silent. They are refused as not regular
    // files.
    for (const std::string& entry : {std::string("/dev/null"), dir.Path().string()}) {
        TSmtpClient client;
        client.PostMessage().Attachments = {entry};
        int notFound = 0;
        client.OnAttachmentNotFound = [&](const std::string&) { ++notFound; };
        EXPECT_EQ(FailureOf<EStreamError>([&] { client.BuildMessage(); }),
                  "Cannot attach \"" + entry + "\": not a regular file");
        EXPECT_EQ(notFound, 0);
    }
}

TEST(Compose, MaxMessageSizeBoundsBodyAndAttachments)
{
    TTempDir dir;
    const std::string tooLarge = "The message is larger than 1000 bytes";
    TSmtpClient client;
    client.MaxMessageSize = 1000;
    // With its CRLF, this line alone is 1001 bytes, over the limit of 1000.
    client.PostMessage().Body = {std::string(999, 'b')};
    EXPECT_EQ(FailureOf([&] { client.BuildMessage(); }), tooLarge);
    client.PostMessage().Body = {"short"};
    client.PostMessage().Attachments = {WriteFile(dir / "big.bin", std::string(1000, 'x'))};
    EXPECT_EQ(FailureOf([&] { client.BuildMessage(); }), tooLarge);
    // A file that reports no size is stopped once it has given more.
    client.PostMessage().Attachments = {"/proc/self/maps"};
    // Here the failure names the file rather than the message.
    EXPECT_EQ(FailureOf([&] { client.BuildMessage(); }), "The file \"/proc/self/maps\" is larger than 1000 bytes");
    client.PostMessage().Attachments = {WriteFile(dir / "small.bin", std::string(500, 'x'))};
    // A 500-byte attachment stays within the limit, so this build must not throw.
    client.BuildMessage();
}

TEST(Compose, UuencodedParts)
{
    TTempDir dir;
    TSmtpClient client;
    client.EncodeType = uuCode;
    // 59 bytes leave a last line of 14, whose length character is ".".
    const std::string data = RandomBytes(59, 5);
    client.PostMessage().Attachments = {WriteFile(dir / "59.bin", data), WriteFile(dir / "0.bin", "")};
    client.BuildMessage();
    const std::string body = Body(client);
    const size_t begin = body.find("begin 644 59.bin\r\nM");
    ASSERT_NE(begin, std::string::npos);
    EXPECT_NE(body.find("Content-Transfer-Encoding: x-uuencode\r\n"), std::string::npos);
    const size_t second = begin + 18 + 63;
    EXPECT_EQ(body.substr(second, 2), "..");
    EXPECT_EQ(body.substr(second + 1 + 20 + 2, 8), "`\r\nend\r\n");
    // An empty file gives only the begin line, a "`" line and the end line.
    EXPECT_NE(body.find("begin 644 0.bin\r\n`\r\nend\r\n--"), std::string::npos);
}

TEST(Compose, MissingAttachmentStopsTheSendBeforeAnyCommand)
{
    TScriptedServer server;
    TSmtpClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.UserID = "tethermon";
    int notFound = 0;
    client.OnAttachmentNotFound = [&](const std::string&) { ++notFound; };
    client.Connect();
    TPostMessage& m = client.PostMessage();
    m.FromAddress = "monitor@example.test";
    m.ToAddress = {"admin@example.test"};
    m.Attachments = {"/nonexistent/folder/file.bin"};
    try {
        // The message is built before any command is sent, so the missing file fails the send with
        // no MAIL FROM. The client is then no longer busy.
        client.SendMailMessage();
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"/nonexistent/folder/file.bin\".", 0), 0u) << e.what();
    }
    EXPECT_EQ(notFound, 1);
    EXPECT_FALSE(client.Busy());

    // A name containing a newline also stops the send. Over the whole session, the server only
    // ever receives HELO and QUIT.
    m.Attachments = {"bad\nname"};
    EXPECT_THROW(client.SendMailMessage(), Exception);
    client.Disconnect();
    EXPECT_EQ(server.Received(), "HELO tethermon\r\nQUIT\r\n");
}
