#pragma once

#include "mail/ExtStrings.h"
#include "mail/UUEncode.h"
#include "platform/LineSocket.h"

#include <cstdint>
#include <string>
#include <string_view>

enum TSubType : uint8_t { mtPlain, mtEnriched, mtSgml, mtTabSeperated, mtHtml };

using TRecipientNotFound = std::function<void(const std::string& Recipient)>;
using THeaderInComplete = std::function<void(bool& handled, int hiType)>;
using TFileItem = std::function<void(const std::string& Filename)>;
using TMailListReturn = std::function<void(const std::string& MailAddress)>;

// The message to send. A recipient entry is a bare mailbox or one with a
// display name or a prefix ("Admin <box>", "SMTP:box").
class TPostMessage : public TObject {
public:
    std::string FromName;
    std::string FromAddress;
    std::string Subject;       // left out of the header when empty
    std::string LocalProgram;  // X-Mailer
    std::string Date;          // taken as it stands; none is ever made
    std::string ReplyTo;
    TStringList Attachments;   // paths of the files to attach
    TStringList ToAddress;
    TStringList ToCarbonCopy;
    TStringList ToBlindCarbonCopy;  // envelope only
    TStringList Body;               // one line per entry
};

// Keeps one SMTP session (HELO, no EHLO, no authentication, no encryption)
// open to one server and sends the message that PostMessage describes.
class TSmtpClient : public TLineSocket {
public:
    TSmtpClient();

    std::string UserID;  // the word sent after "HELO "
    UUMethods EncodeType = uuMime;
    bool ClearParams = true;  // after a successful send, clear recipients and attachments
    TSubType SubType = mtPlain;  // text type of a message without attachments
    std::string Charset = "us-ascii";

    TNotifyEvent OnConnect;
    TNotifyEvent OnSendStart;  // FinalHeader may still be changed here
    TNotifyEvent OnSuccess;    // raised last: Busy is already clear
    TNotifyEvent OnFailure;    // the server refused the message after its final "."
    TRecipientNotFound OnRecipientNotFound;
    THeaderInComplete OnHeaderIncomplete;  // hiType 1: no sender, 2: no recipient
    TFileItem OnEncodeStart;
    TFileItem OnEncodeEnd;
    TFileItem OnAttachmentNotFound;
    TMailListReturn OnMailListReturn;
    THandlerEvent OnAuthenticationFailed;

    TPostMessage& PostMessage() { return FPostMessage; }
    TExStringList& FinalHeader() { return FFinalHeader; }
    void SetFinalHeader(const TStringList& Lines);
    TMemoryStream& BodyStream() { return FBodyStream; }
    const std::string& Boundary() const { return FBoundary; }
    bool Busy() const { return FBusy; }

    // Connects, reads the greeting and greets with HELO; on a refusal ends
    // the session with QUIT before failing.
    void Connect() override;
    // QUIT, then closes the connection whatever the answer.
    void Disconnect() override;
    // Sends PostMessage; returns at once, doing nothing, while Busy.
    void SendMailMessage();

    // The mailbox of a recipient entry: the text after the first "<" (up to
    // "<" or ">"), else after the first ":" (up to ":"), else the entry.
    static std::string ExtractAddress(std::string_view Entry);
    void ClearParameters();
    // Reads on past the continuation lines of a multi-line reply.
    void ReadFinalReplyLine(std::string& Line);

    // Composes FinalHeader and BodyStream from PostMessage.
    void BuildMessage();
    // Appends the part of attachment Index (counted from 1) to BodyStream.
    void AppendAttachment(int Index);

private:
    void Greet();
    void CheckHeader();
    void CheckBeforeSending();
    std::string Command(const std::string& line, int refusedFrom);
    void SendRecipients(const TStringList& list);
    void WriteBodyLine(std::string_view entry);

    TPostMessage FPostMessage;
    TMemoryStream FBodyStream;
    TExStringList FFinalHeader;
    bool FBusy = false;
    std::string FBoundary;
};

// Refuses a value bound for a command or header line that holds CR, LF or
// NUL: such a value could add commands or header lines of its own.
void CheckLineValue(std::string_view value, const char* what);
