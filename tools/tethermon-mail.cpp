// tethermon-mail: sends one message through an SMTP server with the mail
// component: Connect, one SendMailMessage, Disconnect.
#include "mail/SmtpClient.h"
#include "tools/CommandLine.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr const char* Usage =
    "usage: tethermon-mail --server HOST [--port N] [--helo NAME] [--timeout MS]\n"
    "                      --from ADDRESS [--from-name NAME]\n"
    "                      [--to ENTRY]... [--cc ENTRY]... [--bcc ENTRY]...\n"
    "                      [--subject TEXT] [--mailer TEXT] [--reply-to TEXT] [--date TEXT]\n"
    "                      [--body-file FILE] [--attach FILE]... [--encoding mime|uu]\n"
    "                      [--subtype plain|enriched|sgml|tab-separated-values|html] [--charset NAME]\n"
    "                      [--verbose]\n"
    "       tethermon-mail --help | --version\n"
    "--helo names this machine to the server (default: its host name).\n"
    "--body-file gives one body line per line of FILE (\"-\": standard input).\n"
    "Exit status: 0 sent, 1 the send failed, 2 usage error.\n";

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
bool ReadBody(const std::string& file, TStringList& body)
{
    std::ifstream named;
    if (file != "-") {
        named.open(file, std::ios::binary);
        if (!named) return false;
    }
    std::ostringstream all;
    all << (file == "-" ? std::cin : named).rdbuf();
    const std::string text = all.str();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        body.Add(text.substr(start, stop - start));
        start = end + 1;
    }
    return true;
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

void ParseArguments(int argc, char** argv, TSmtpClient& client, bool& verbose)
{
    TPostMessage& m = client.PostMessage();
    bool haveServer = false;
    bool haveFrom = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::string value;
        bool inlineValue = false;
        if (const size_t eq = option.find('='); option.starts_with("--") && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
            inlineValue = true;
        }
        if (option == "--verbose" && !inlineValue) {
            verbose = true;
            continue;
        }
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        if (option == "--version") {
            std::puts("tethermon-mail " TETHERMON_VERSION);
            std::exit(0);
        }
        if (!inlineValue) {
            if (i + 1 >= argc) throw TUsageError{option + " needs a value"};
            value = argv[++i];
        }
        if (option == "--server") {
            client.Host = value;
            haveServer = true;
        } else if (option == "--port") {
            client.Port = static_cast<int>(ParseNumber(option, value, 1, 65535));
        } else if (option == "--helo") {
            client.UserID = value;
        } else if (option == "--timeout") {
            client.TimeOut = static_cast<int>(ParseNumber(option, value, 0, INT32_MAX));
        } else if (option == "--from") {
            m.FromAddress = value;
            haveFrom = true;
        } else if (option == "--from-name") {
            m.FromName = value;
        } else if (option == "--to") {
            m.ToAddress.Add(value);
        } else if (option == "--cc") {
            m.ToCarbonCopy.Add(value);
        } else if (option == "--bcc") {
            m.ToBlindCarbonCopy.Add(value);
        } else if (option == "--subject") {
            m.Subject = value;
        } else if (option == "--mailer") {
            m.LocalProgram = value;
        } else if (option == "--reply-to") {
            m.ReplyTo = value;
        } else if (option == "--date") {
            m.Date = value;
        } else if (option == "--body-file") {
            if (!ReadBody(value, m.Body)) throw std::runtime_error("Cannot read the body file \"" + value + "\"");
        } else if (option == "--attach") {
            m.Attachments.Add(value);
        } else if (option == "--encoding") {
            if (value != "mime" && value != "uu") throw TUsageError{"--encoding takes mime or uu"};
            client.EncodeType = value == "mime" ? uuMime : uuCode;
        } else if (option == "--subtype") {
            client.SubType = ParseSubType(value);
        } else if (option == "--charset") {
            client.Charset = value;
        } else {
            throw TUsageError{"unknown option " + option};
        }
    }
    if (!haveServer) throw TUsageError{"--server is required"};
    if (!haveFrom) throw TUsageError{"--from is required"};
}

void ShowProgress(TSmtpClient& client)
{
    const int64_t total = client.BytesTotal();
    if (total < ProgressFrom) return;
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
    bool verbose = false;
    try {
        ParseArguments(argc, argv, client, verbose);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "tethermon-mail: %s\n%s", e.Text.c_str(), Usage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    if (verbose) {
        client.ReportLevel = 8;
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
