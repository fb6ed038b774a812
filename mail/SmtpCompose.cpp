// Composition of the message text: header lines, body and attachment parts.
#include "mail/InputFile.h"
#include "mail/SmtpClient.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The process-wide generator of boundary letters. It starts from the same
// state in every run and nothing seeds it, so every run makes the same
// sequence of boundaries.
uint32_t RandomState = 0;

int Random(int range)
{
    RandomState = RandomState * 134775813u + 1;
    return static_cast<int>((uint64_t{RandomState} * static_cast<uint32_t>(range)) >> 32);
}

std::string MakeBoundary()
{
    std::string boundary(20, '=');
    boundary += "54535";
    for (int i = 0; i < 6; ++i) boundary += static_cast<char>('a' + Random(25));
    boundary += "====";
    return boundary;
}

std::string Join(const TStringList& list)
{
    std::string joined;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) joined += ',';
        joined += list[i];
    }
    return joined;
}

const char* ContentTypeLine(TSubType subType)
{
    switch (subType) {
    case mtEnriched:
        return "Content-Type: text/enriched; charset=";
    case mtSgml:
        return "Content-Type: text/sgml; charset=";
    case mtTabSeperated:
        return "Content-Type: text/tab-separated-values; charset=";
    case mtHtml:
        return "Content-Type: text/html; charset=";
    default:
        return "Content-Type: text/plain; charset=";
    }
}

// A parameter of a MIME header line. Printable ASCII goes in a quoted string
// (RFC 2045) with '"' and "\" escaped; anything else is written in UTF-8 and
// percent-encoded (RFC 2231).
std::string Parameter(std::string_view name, std::string_view value)
{
    std::string text(name);
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c < 0x7f; })) {
        text += "=\"";
        for (const char c : value) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        return text + '"';
    }
    static constexpr char Hex[] = "0123456789ABCDEF";
    text += "*=utf-8''";
    for (const unsigned char c : value) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c != 0 && std::strchr("!#$&+-.^_`|~", c) != nullptr);
        if (plain) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += Hex[c >> 4];
            text += Hex[c & 15];
        }
    }
    return text;
}

} // namespace

void TSmtpClient::BuildMessage()
{
    try {
        Compose(true);
    } catch (...) {
        FMessageBody.Clear();
        throw;
    }
    FMessageBody.Clear();
}

void TSmtpClient::Compose(bool inMemory)
{
    FBodyInMemory = inMemory;
    const TPostMessage& m = FPostMessage;
    FFinalHeader.Clear();
    FFinalHeader.Add("From: " + m.FromName + "<" + m.FromAddress + ">");
    if (m.ToAddress.Count() > 0) FFinalHeader.Add("To: " + Join(m.ToAddress));
    if (m.ToCarbonCopy.Count() > 0) FFinalHeader.Add("CC: " + Join(m.ToCarbonCopy));
    FFinalHeader.SetHeader("Subject", m.Subject);
    FFinalHeader.SetHeader("X-Mailer", m.LocalProgram);
    FFinalHeader.SetHeader("Reply-To", m.ReplyTo);
    FFinalHeader.SetHeader("Date", m.Date);
    FFinalHeader.Add("Mime-Version: 1.0");
    const bool multipart = m.Attachments.Count() > 0;
    if (multipart) {
        FBoundary = MakeBoundary();
        FFinalHeader.Add("Content-Type: multipart/mixed; boundary=\"" + FBoundary + "\"");
    } else {
        FFinalHeader.Add(ContentTypeLine(SubType) + Charset);
    }

    // Emptied but not released: the next message reuses the memory, which
    // for a large one costs as much to map as to fill.
    FBodyStream.SetSize(0);
    FMessageBody.Clear();
    if (multipart)
        FMessageBody.AddText("--" + FBoundary + "\r\nContent-Type: text/plain; charset=" + Charset + "\r\n\r\n");
    for (const std::string& line : m.Body) WriteBodyLine(line);
    CheckSize(FMessageBody.Size());
    Composed();
    if (multipart) {
        for (int i = 1; i <= m.Attachments.Count(); ++i) AppendAttachment(i);
        FMessageBody.AddText("--" + FBoundary + "--\r\n");
        Composed();
    }
}

void TSmtpClient::Composed()
{
    if (!FBodyInMemory) return;
    FBodyStream.Reserve(static_cast<size_t>(FBodyStream.Size() + FMessageBody.Size() - FMessageBody.Position()));
    char piece[65536];
    for (size_t n; (n = FMessageBody.Read(piece, sizeof piece)) > 0;) FBodyStream.Write(piece, n);
}

std::string TSmtpClient::HeaderBlock() const
{
    std::string block;
    TDotStuffer().Stuff(FFinalHeader.Text() + "\r\n\r\n", block);
    return block;
}

// A line break inside an entry ends a line like the entry's own end does, so
// that every line is dot-stuffed and no entry can end the data early.
void TSmtpClient::WriteBodyLine(std::string_view entry)
{
    for (;;) {
        const size_t brk = entry.find_first_of("\r\n");
        FMessageBody.AddText(entry.substr(0, brk));
        FMessageBody.AddText("\r\n");
        if (brk == std::string_view::npos) return;
        const bool pair = entry[brk] == '\r' && brk + 1 < entry.size() && entry[brk + 1] == '\n';
        entry.remove_prefix(brk + (pair ? 2 : 1));
    }
}

// The file is opened here, so that one that cannot be attached stops the
// send before any command; it is read and encoded as the body is sent.
void TSmtpClient::AppendAttachment(int Index)
{
    const std::string entry = FPostMessage.Attachments[Index - 1];
    // The part is named without the folders of either path convention.
    const std::string name = entry.substr(entry.find_last_of("/\\:") + 1);
    CheckLineValue(name, "an attachment name");
    const bool uu = EncodeType == uuCode;
    FMessageBody.AddText("--" + FBoundary + "\r\nContent-Type: application/octet-stream; " + Parameter("name", name) +
                         "\r\nContent-Transfer-Encoding: " + (uu ? "x-uuencode" : "base64") +
                         "\r\nContent-Disposition: attachment; " + Parameter("filename", name) + "\r\n\r\n");
    Composed();

    std::unique_ptr<TInputFile> file;
    try {
        file = std::make_unique<TInputFile>(entry, MaxMessageSize);
    } catch (const EStreamError&) {
        if (OnAttachmentNotFound) OnAttachmentNotFound(entry);
        throw;
    }
    // A pipe or a device may never end, or end only when a writer comes.
    if (!file->Regular()) throw EStreamError("Cannot attach \"" + entry + "\": not a regular file");
    // uuencoded data is framed by begin and end lines so that receivers can decode it.
    if (uu) FMessageBody.AddText("begin 644 " + name + "\r\n");
    FMessageBody.AddFile(
        std::move(file), EncodeType, [this, entry] { if (OnEncodeStart) OnEncodeStart(entry); },
        [this, entry] { if (OnEncodeEnd) OnEncodeEnd(entry); });
    if (uu) FMessageBody.AddText("end\r\n");
    CheckSize(FMessageBody.Size());
    Composed();
}
