#include "mail/SmtpClient.h"

#include "platform/Exceptions.h"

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

void TSmtpClient::ReadFinalReplyLine(std::string& Line)
{
    while (!Line.empty() && (Line[0] == ' ' || (Line.size() >= 4 && Line[3] == '-'))) Line = ReadLn();
}

void TSmtpClient::Connect()
{
    // A Connect from a handler inside a send leaves Busy to that send.
    const bool wasBusy = FBusy;
    FBusy = true;
    try {
        CheckLineValue(UserID, "UserID");
        TLineSocket::Connect();
        try {
            Greet();
        } catch (...) {
            Disconnect();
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
    std::string line = ReadLn();
    TakeReply(line);
    ReadFinalReplyLine(line);
    if (ReplyNumber() >= 400) throw Exception(line);
    bool asked = false;
    for (;;) {
        line = Transaction("HELO " + UserID);
        ReadFinalReplyLine(line);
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
        reply = Transaction("QUIT");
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
void TSmtpClient::CheckBeforeSending()
{
    CheckLineValue(FPostMessage.FromAddress, "FromAddress");
    for (const TStringList* list :
         {&FPostMessage.ToAddress, &FPostMessage.ToCarbonCopy, &FPostMessage.ToBlindCarbonCopy})
        for (const std::string& entry : *list) CheckLineValue(ExtractAddress(entry), "a recipient address");
    for (const std::string& line : FFinalHeader) CheckLineValue(line, "a header line");
    CheckLineValue(Charset, "Charset");
    if (FFinalHeader.Text().size() + 4 > MaxWrite) throw ERangeError();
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
        BuildMessage();
        CheckConnection();
        CheckHeader();
        if (OnSendStart) OnSendStart(*this);
        CheckBeforeSending();
        Command("RSET", 400);
        Command("MAIL FROM:<" + FPostMessage.FromAddress + ">", 400);
        SendRecipients(FPostMessage.ToAddress);
        SendRecipients(FPostMessage.ToCarbonCopy);
        SendRecipients(FPostMessage.ToBlindCarbonCopy);
        Command("DATA", 400);
        Write(FFinalHeader.Text() + "\r\n\r\n");
        SendStream(FBodyStream);
        const std::string reply = Transaction(".");
        if (ReplyNumber() >= 400) {
            if (OnFailure) OnFailure(*this);
            throw Exception(reply);
        }
        if (ClearParams) ClearParameters();
    } catch (...) {
        FBusy = false;
        throw;
    }
    FBusy = false;
    if (OnSuccess) OnSuccess(*this);
}
