#include "mail/SmtpClient.h"

#include "mail/InputFile.h"

#include "platform/Exceptions.h"

#include <algorithm>

namespace {

const char* const ClosedByServer = "Connection closed by the server";

// The code of a reply line: three digits, the first from 1 to 5, then a
// blank, a dash or the line end; -1 for anything else.
int ReplyCode(std::string_view line)
{
    if (line.size() < 3 || line[0] < '1' || line[0] > '5') return -1;
    if (!std::all_of(line.begin() + 1, line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; })) return -1;
    const std::string_view rest = line.substr(3);
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '-' && rest != "\r\n" && rest != "\n") return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// A line that another follows: it begins with a blank, or a dash follows its code.
bool Continues(std::string_view line)
{
    return !line.empty() && (line[0] == ' ' || (line.size() >= 4 && line[3] == '-'));
}

// What the server sent, fit for a failure text: without its line end, bytes
// other than printable ASCII as \xNN, cut after 100 bytes.
Exception MalformedReply(std::string_view line)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    line = line.substr(0, line.find_last_not_of("\r\n") + 1);
    std::string shown;
    for (const unsigned char c : line.substr(0, 100)) {
        if (c >= ' ' && c < 0x7f) {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += Hex[c >> 4];
            shown += Hex[c & 15];
        }
    }
    if (line.size() > 100) shown += "...";
    return Exception("Protocol error: malformed reply \"" + shown + "\"");
}

} // namespace

void CheckLineValue(std::string_view value, const char* what)
{
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw Exception(std::string("Line break or NUL in ") + what + ": the message is refused");
}

TSmtpClient::TSmtpClient()
{
    Port = 25;
}

void TSmtpClient::SetFinalHeader(const TStringList& Lines)
{
    FFinalHeader.Clear();
    for (const std::string& line : Lines) FFinalHeader.Add(line);
}

std::string TSmtpClient::ExtractAddress(std::string_view Entry)
{
    std::string_view stops = "<>";
    size_t start = Entry.find('<');
    if (start == std::string_view::npos) {
        stops = ":";
        start = Entry.find(':');
        if (start == std::string_view::npos) return std::string(Entry);
    }
    const std::string_view rest = Entry.substr(start + 1);
    return std::string(rest.substr(0, rest.find_first_of(stops)));
}

void TSmtpClient::ClearParameters()
{
    FPostMessage.ToAddress.Clear();
    FPostMessage.ToCarbonCopy.Clear();
    FPostMessage.ToBlindCarbonCopy.Clear();
    FPostMessage.Attachments.Clear();
}

template <class F>
auto TSmtpClient::ClosingOnFailure(F f)
{
    try {
        return f();
    } catch (...) {
        NoticeClosed();
        throw;
    }
}

void TSmtpClient::ReadFinalReplyLine(std::string& Line)
{
    ReadFinalReplyLine(Line, Deadline());
}

void TSmtpClient::ReadFinalReplyLine(std::string& line, TClock::time_point deadline)
{
    for (int lines = 1; Continues(line); ++lines) {
        if (lines == MaxReplyLines)
            throw Exception("Protocol error: a reply of more than " + std::to_string(MaxReplyLines) + " lines");
        line = ReadLn(deadline);
        if (line.empty()) throw Exception(ClosedByServer);
        if (line[0] != ' ' && ReplyCode(line) < 0) throw MalformedReply(line);
        FReplyLines.push_back(line.substr(0, 512));
        Status(rlReply, line);
    }
}

// One TimeOut covers the whole reply, so that a server that dribbles
// continuation lines cannot keep a wait going.
std::string TSmtpClient::ReadReply(bool closeAnswers)
{
    const auto deadline = Deadline();
    std::string line = ReadLn(deadline);
    if (line.empty()) {
        if (closeAnswers) return line;
        throw Exception(ClosedByServer);
    }
    const int code = ReplyCode(line);
    if (code < 0) throw MalformedReply(line);
    SetReplyNumber(static_cast<int16_t>(code));
    FReplyLines.assign(1, line.substr(0, 512));
    Status(rlReply, line);
    ReadFinalReplyLine(line, deadline);
    // The server is closing the session, whatever was asked.
    if (code == 421) throw Exception(line);
    return line;
}

std::string TSmtpClient::Exchange(std::string_view command, bool closeAnswers, std::string_view shown)
{
    Status(rlOperation, "Transaction: " + std::string(shown));
    SetReplyNumber(0);
    return ClosingOnFailure([&] {
        Writeln(command, shown == command);
        return ReadReply(closeAnswers);
    });
}

std::string TSmtpClient::Transaction(std::string_view Command)
{
    return Exchange(Command, false, Command);
}

bool TSmtpClient::Ready()
{
    if (!Connected()) return false;
    if (!InputWaiting()) return true;
    NoticeClosed();
    return false;
}

void TSmtpClient::Connect()
{
    // A Connect from a handler inside a send leaves Busy to that send.
    const bool wasBusy = FBusy;
    FBusy = true;
    try {
        CheckLineValue(UserID, "UserID");
        CheckLogin();
        TLineSocket::Connect();
        // A certificate that does not verify ends the session before a word of SMTP.
        if (Security == ssTls) StartTls(CaFile);
        try {
            Greet();
        } catch (...) {
            // A refusal leaves the session open, to be ended politely; a
            // broken reply has closed it already.
            if (Connected()) Disconnect();
            throw;
        }
    } catch (...) {
        if (!wasBusy) FBusy = false;
        throw;
    }
    if (!wasBusy) FBusy = false;
    if (OnConnect) OnConnect(*this);
}

void TSmtpClient::Greet()
{
    SetReplyNumber(0);
    const std::string line = ClosingOnFailure([this] { return ReadReply(false); });
    if (ReplyNumber() >= 400) throw Exception(line);
    // The plain dialogue, byte for byte, unless encryption or a login is asked for.
    if (Security == ssNone && UserName.empty()) {
        Hello("HELO");
        return;
    }
    Hello("EHLO");
    LearnCapabilities();
    if (Security == ssStartTls) StartEncryption();
    if (!UserName.empty()) Login();
}

void TSmtpClient::Hello(const char* word)
{
    bool asked = false;
    for (;;) {
        Transaction(word + (" " + UserID));
        if (ReplyNumber() < 300) return;
        bool handled = false;
        if (!asked && OnAuthenticationFailed) OnAuthenticationFailed(handled);
        if (!handled) throw Exception("Authentication failed");
        asked = true;
    }
}

void TSmtpClient::Disconnect()
{
    // QUIT still goes out after an aborted wait.
    ClearAbort();
    std::string reply;
    try {
        reply = Exchange("QUIT", true, "QUIT");
    } catch (...) {
        TLineSocket::Disconnect();
        throw;
    }
    TLineSocket::Disconnect();
    if (ReplyNumber() >= 340) throw Exception(reply);
}

std::string TSmtpClient::Command(const std::string& line, int refusedFrom)
{
    std::string reply = Transaction(line);
    if (ReplyNumber() >= refusedFrom) throw Exception(reply);
    return reply;
}

void TSmtpClient::CheckHeader()
{
    bool asked = false;
    for (;;) {
        const TPostMessage& m = FPostMessage;
        const bool noSender = m.FromAddress.empty();
        if (!noSender && (m.ToAddress.Count() + m.ToCarbonCopy.Count() + m.ToBlindCarbonCopy.Count()) > 0)
            return;
        bool handled = false;
        if (!asked && OnHeaderIncomplete) OnHeaderIncomplete(handled, noSender ? 1 : 2);
        if (!handled) throw Exception("Incomplete Header");
        asked = true;
    }
}

// Checked before the first command goes out: everything that will stand in a
// command or a header line, and the size of the header block, which a refusal
// after DATA would leave the server taking the next commands as message text.
void TSmtpClient::CheckBeforeSending(const std::string& headerBlock)
{
    CheckLineValue(FPostMessage.FromAddress, "FromAddress");
    for (const TStringList* list :
         {&FPostMessage.ToAddress, &FPostMessage.ToCarbonCopy, &FPostMessage.ToBlindCarbonCopy})
        for (const std::string& entry : *list) CheckLineValue(ExtractAddress(entry), "a recipient address");
    for (const std::string& line : FFinalHeader) CheckLineValue(line, "a header line");
    CheckLineValue(Charset, "Charset");
    if (headerBlock.size() > MaxWrite) throw ERangeError();
    CheckSize(static_cast<int64_t>(headerBlock.size()) + FMessageBody.Size());
}

void TSmtpClient::CheckSize(int64_t size) const
{
    if (MaxMessageSize > 0 && size > MaxMessageSize) throw Exception(TooLargeText("The message", MaxMessageSize));
}

void TSmtpClient::SendRecipients(const TStringList& list)
{
    for (int i = 0, count = list.Count(); i < count; ++i) {
        const std::string entry = list[i];
        const std::string address = ExtractAddress(entry);
        if (address.empty()) continue;
        Transaction("RCPT TO:<" + address + ">");
        if (ReplyNumber() > 300 && OnRecipientNotFound) OnRecipientNotFound(entry);
    }
}

void TSmtpClient::SendMailMessage()
{
    if (FBusy) return;
    FBusy = true;
    try {
        Compose(false);
        CheckConnection();
        CheckHeader();
        if (OnSendStart) OnSendStart(*this);
        const std::string headerBlock = HeaderBlock();
        CheckBeforeSending(headerBlock);
        Command("RSET", 400);
        Command("MAIL FROM:<" + FPostMessage.FromAddress + ">", 400);
        SendRecipients(FPostMessage.ToAddress);
        SendRecipients(FPostMessage.ToCarbonCopy);
        SendRecipients(FPostMessage.ToBlindCarbonCopy);
        Command("DATA", 400);
        SendData(headerBlock);
        if (ClearParams) ClearParameters();
    } catch (...) {
        FMessageBody.Clear();
        FBusy = false;
        throw;
    }
    FMessageBody.Clear();
    FBusy = false;
    if (OnSuccess) OnSuccess(*this);
}

// After DATA the server takes everything as message text up to the final
// ".": a failure before its reply leaves the session in a state nobody knows,
// where the next commands would be read as text.
void TSmtpClient::SendData(const std::string& headerBlock)
{
    ClosingOnFailure([&] {
        Write(headerBlock);
        SendStream(FMessageBody);
    });
    try {
        const std::string reply = Transaction(".");
        if (ReplyNumber() >= 400) throw Exception(reply);
    } catch (...) {
        // A 421 refuses the message as well as the session.
        if (ReplyNumber() >= 400 && OnFailure) OnFailure(*this);
        throw;
    }
}
