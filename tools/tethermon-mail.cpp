// tethermon-mail: sends one message through an SMTP server with the mail
// component: Connect, one SendMailMessage, Disconnect.
#include "mail/InputFile.h"
#include "mail/SmtpClient.h"
#include "tools/CommandLine.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* Usage =
    "usage: tethermon-mail --server HOST [--port N] [--helo NAME] [--timeout MS]\n"
    "                      [--tls none|starttls|implicit] [--ca-file FILE]\n"
    "                      [--user NAME] [--password-file FILE]\n"
    "                      --from ADDRESS [--from-name NAME]\n"
    "                      [--to ENTRY]... [--cc ENTRY]... [--bcc ENTRY]...\n"
    "                      [--subject TEXT] [--mailer TEXT] [--reply-to TEXT] [--date TEXT]\n"
    "                      [--body-file FILE] [--attach FILE]... [--encoding mime|uu]\n"
    "                      [--subtype plain|enriched|sgml|tab-separated-values|html] [--charset NAME]\n"
    "                      [--verbose]\n"
    "       tethermon-mail --help | --version\n"
    "--helo names this machine to the server (default: its host name).\n"
    "--tls: starttls (default port 587) or implicit TLS (default port 465); none\n"
    "  (the default, port 25) is plain SMTP. --ca-file trusts FILE's CAs beside\n"
    "  the system's. A login (--user) needs TLS; its password is the first line\n"
    "  of --password-file, else $TETHERMON_MAIL_PASSWORD.\n"
    "--timeout limits each reply and each write, in ms (default 0: no limit).\n"
    "--body-file gives one body line per line of FILE (\"-\": standard input).\n"
    "--attach takes regular files; the whole message may hold at most 64 MiB.\n"
    "Exit status: 0 sent, 1 the send failed, 2 usage error.\n";

// Large enough for what mail servers take, small enough that a body read from
// a device that never ends fails rather than fill the memory.
constexpr int64_t MaxMessage = int64_t{64} << 20;

// Servers refuse a bare "HELO", so the machine names itself unless told otherwise.
std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

// Bodies from this size on show a progress bar when standard error is a terminal.
constexpr int64_t ProgressFrom = 1 << 20;

// One entry per line, a CR before the LF dropped; no entry after a final LF.
void ReadBody(const std::string& file, TStringList& body)
{
    const auto input = file == "-" ? std::make_unique<TInputFile>(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0), file, MaxMessage)
                                   : std::make_unique<TInputFile>(file, MaxMessage);
    std::string text;
    if (input->Regular()) text.reserve(static_cast<size_t>(std::min(input->Size(), MaxMessage)));
    char buffer[65536];
    for (size_t n; (n = input->Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        body.Add(text.substr(start, stop - start));
        start = end + 1;
    }
}

// Reply lines and failure texts are printed without their line end.
std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TSubType ParseSubType(const std::string& text)
{
    static constexpr std::pair<std::string_view, TSubType> names[] = {
        {"plain", mtPlain}, {"enriched", mtEnriched}, {"sgml", mtSgml},
        {"tab-separated-values", mtTabSeperated}, {"html", mtHtml}};
    for (const auto& [name, value] : names)
        if (text == name) return value;
    throw TUsageError{"--subtype takes plain, enriched, sgml, tab-separated-values or html"};
}

enum TOption : int {
    opHelp = 'h',
    opVersion = 256,
    opVerbose,
    opServer,
    opPort,
    opHelo,
    opTimeOut,
    opFrom,
    opFromName,
    opTo,
    opCc,
    opBcc,
    opSubject,
    opMailer,
    opReplyTo,
    opDate,
    opBodyFile,
    opAttach,
    opEncoding,
    opSubType,
    opCharset,
    opTls,
    opCaFile,
    opUser,
    opPasswordFile,
};

constexpr option Options[] = {
    {"help", no_argument, nullptr, opHelp},
    {"version", no_argument, nullptr, opVersion},
    {"verbose", no_argument, nullptr, opVerbose},
    {"server", required_argument, nullptr, opServer},
    {"port", required_argument, nullptr, opPort},
    {"helo", required_argument, nullptr, opHelo},
    {"timeout", required_argument, nullptr, opTimeOut},
    {"from", required_argument, nullptr, opFrom},
    {"from-name", required_argument, nullptr, opFromName},
    {"to", required_argument, nullptr, opTo},
    {"cc", required_argument, nullptr, opCc},
    {"bcc", required_argument, nullptr, opBcc},
    {"subject", required_argument, nullptr, opSubject},
    {"mailer", required_argument, nullptr, opMailer},
    {"reply-to", required_argument, nullptr, opReplyTo},
    {"date", required_argument, nullptr, opDate},
    {"body-file", required_argument, nullptr, opBodyFile},
    {"attach", required_argument, nullptr, opAttach},
    {"encoding", required_argument, nullptr, opEncoding},
    {"subtype", required_argument, nullptr, opSubType},
    {"charset", required_argument, nullptr, opCharset},
    {"tls", required_argument, nullptr, opTls},
    {"ca-file", required_argument, nullptr, opCaFile},
    {"user", required_argument, nullptr, opUser},
    {"password-file", required_argument, nullptr, opPasswordFile},
    {nullptr, 0, nullptr, 0},
};

struct TArguments {
    bool Verbose = false;
    std::optional<std::string> BodyFile;
    std::optional<std::string> PasswordFile;
};

TSmtpSecurity ParseSecurity(const std::string& text)
{
    static constexpr std::pair<std::string_view, TSmtpSecurity> names[] = {
        {"none", ssNone}, {"starttls", ssStartTls}, {"implicit", ssTls}};
    for (const auto& [name, value] : names)
        if (text == name) return value;
    throw TUsageError{"--tls takes none, starttls or implicit"};
}

// The submission ports: 587 for STARTTLS (RFC 6409), 465 for TLS from the start (RFC 8314).
int DefaultPort(TSmtpSecurity security)
{
    return security == ssStartTls ? 587 : security == ssTls ? 465 : 25;
}

// The first line of the file, without its line end. Never taken from the
// command line, where every user of the machine could read it.
std::string ReadPassword(const std::string& file)
{
    TInputFile input(file, 65536);
    std::string text;
    char buffer[4096];
    for (size_t n; text.find('\n') == std::string::npos && (n = input.Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    text.erase(std::min(text.find('\n'), text.size()));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// The option as it was written, for a usage error: "--name" without its value.
std::string Written(const char* argument)
{
    const std::string text = argument;
    return text.substr(0, text.find('='));
}

TArguments ParseArguments(int argc, char** argv, TSmtpClient& client)
{
    TPostMessage& m = client.PostMessage();
    TArguments arguments;
    bool haveServer = false;
    bool haveFrom = false;
    bool havePort = false;
    // Our own texts, not getopt's: ":" first asks for ':' on a missing value.
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":h", Options, nullptr)) != -1;) {
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
        case opHelp:
            std::fputs(Usage, stdout);
            std::exit(0);
        case opVersion:
            std::puts("tethermon-mail " TETHERMON_VERSION);
            std::exit(0);
        case opVerbose:
            arguments.Verbose = true;
            break;
        case opServer:
            client.Host = value;
            haveServer = true;
            break;
        case opPort:
            client.Port = static_cast<int>(ParseNumber("--port", value, 1, 65535));
            havePort = true;
            break;
        case opHelo:
            client.UserID = value;
            break;
        case opTimeOut:
            client.TimeOut = static_cast<int>(ParseNumber("--timeout", value, 0, INT32_MAX));
            break;
        case opFrom:
            m.FromAddress = value;
            haveFrom = true;
            break;
        case opFromName:
            m.FromName = value;
            break;
        case opTo:
            m.ToAddress.Add(value);
            break;
        case opCc:
            m.ToCarbonCopy.Add(value);
            break;
        case opBcc:
            m.ToBlindCarbonCopy.Add(value);
            break;
        case opSubject:
            m.Subject = value;
            break;
        case opMailer:
            m.LocalProgram = value;
            break;
        case opReplyTo:
            m.ReplyTo = value;
            break;
        case opDate:
            m.Date = value;
            break;
        case opBodyFile:
            arguments.BodyFile = value;
            break;
        case opAttach:
            m.Attachments.Add(value);
            break;
        case opEncoding:
            if (value != "mime" && value != "uu") throw TUsageError{"--encoding takes mime or uu"};
            client.EncodeType = value == "mime" ? uuMime : uuCode;
            break;
        case opSubType:
            client.SubType = ParseSubType(value);
            break;
        case opCharset:
            client.Charset = value;
            break;
        case opTls:
            client.Security = ParseSecurity(value);
            break;
        case opCaFile:
            client.CaFile = value;
            break;
        case opUser:
            client.UserName = value;
            break;
        case opPasswordFile:
            arguments.PasswordFile = value;
            break;
        case ':':
            throw TUsageError{Written(argv[optind - 1]) + " needs a value"};
        default:
            throw TUsageError{"unknown option " + Written(argv[optind - 1])};
        }
    }
    if (optind < argc) throw TUsageError{"unexpected argument " + std::string(argv[optind])};
    if (!haveServer) throw TUsageError{"--server is required"};
    if (!haveFrom) throw TUsageError{"--from is required"};
    if (!havePort) client.Port = DefaultPort(client.Security);
    if (!client.UserName.empty() && !arguments.PasswordFile && std::getenv("TETHERMON_MAIL_PASSWORD") == nullptr)
        throw TUsageError{"--user needs a password: --password-file FILE or TETHERMON_MAIL_PASSWORD"};
    return arguments;
}

void ShowProgress(TSmtpClient& client)
{
    const int64_t total = client.BytesTotal();
    // The total counts files at the sizes they reported; one that gave more has no bar.
    if (total < ProgressFrom || client.BytesSent() > total) return;
    constexpr int Width = 40;
    const int64_t sent = client.BytesSent();
    const int filled = static_cast<int>(sent * Width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", Width - filled, "",
                 static_cast<int>(sent * 100 / total));
    if (sent >= total) std::fputc('\n', stderr);
}

} // namespace

int main(int argc, char** argv)
{
    TSmtpClient client;
    client.UserID = HostName();
    client.MaxMessageSize = MaxMessage;
    TArguments arguments;
    try {
        arguments = ParseArguments(argc, argv, client);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "tethermon-mail: %s\n%s", e.Text.c_str(), Usage);
        return 2;
    }
    try {
        if (arguments.BodyFile) ReadBody(*arguments.BodyFile, client.PostMessage().Body);
        if (arguments.PasswordFile)
            client.Password = ReadPassword(*arguments.PasswordFile);
        else if (const char* password = std::getenv("TETHERMON_MAIL_PASSWORD"))
            client.Password = password;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    if (arguments.Verbose) {
        client.ReportLevel = rlOperation;
        client.OnStatus = [](TObject&, const std::string& status) {
            std::fprintf(stderr, "%s\n", WithoutLineEnd(status).c_str());
        };
    }
    client.OnRecipientNotFound = [](const std::string& recipient) {
        std::fprintf(stderr, "Recipient refused: %s\n", recipient.c_str());
    };
    if (isatty(STDERR_FILENO)) client.OnPacketSent = [&client](TObject&) { ShowProgress(client); };

    try {
        client.Connect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", WithoutLineEnd(e.what()).c_str());
        return 1;
    }
    try {
        client.SendMailMessage();
    } catch (const std::exception& e) {
        try {
            if (client.Connected()) client.Disconnect();
        } catch (const std::exception&) {
            // The failed send is what is reported.
        }
        std::fprintf(stderr, "%s\n", WithoutLineEnd(e.what()).c_str());
        return 1;
    }
    try {
        client.Disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The message was sent; closing the session failed: %s\n", WithoutLineEnd(e.what()).c_str());
    }
    return 0;
}
