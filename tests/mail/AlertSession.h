#pragma once

// The monitor's alert against a scripted server: where the client points,
// what it fills, and the bytes the server receives for it.
#include "mail/SmtpClient.h"
#include "tests/support/ScriptedServer.h"

#include <string>

inline void PointAt(TSmtpClient& client, const TScriptedServer& server)
{
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.UserID = "tethermon";
}

// What the monitor fills for an alert.
inline void FillAlert(TSmtpClient& client)
{
    TPostMessage& m = client.PostMessage();
    m.FromAddress = "monitor@example.test";
    m.FromName = "Tethermon";
    m.ToAddress.Add("admin@example.test");
    m.Subject = "Link lost";
}

inline const std::string AlertData = "From: Tethermon<monitor@example.test>\r\n"
                                     "To: admin@example.test\r\n"
                                     "Subject: Link lost\r\n"
                                     "Mime-Version: 1.0\r\n"
                                     "Content-Type: text/plain; charset=us-ascii\r\n"
                                     "\r\n"
                                     "\r\n"
                                     ".\r\n";

inline const std::string AlertEnvelope =
    "RSET\r\nMAIL FROM:<monitor@example.test>\r\nRCPT TO:<admin@example.test>\r\nDATA\r\n";
