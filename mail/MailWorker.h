#pragma once

#include "mail/SmtpClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// One message as the worker fills PostMessage with it.
struct TMailMessage {
    std::string FromAddress;
    std::string FromName;
    std::string ToAddress;         // the one recipient entry
    std::string Subject;
    std::vector<std::string> Body; // one entry per line
    std::string Charset = "us-ascii";
};

// Keeps one SMTP session on a thread of its own and sends the messages it is
// given one at a time, in the order given, so that nothing the server does
// holds up the caller. Every wait of the session is bounded by the time-out,
// and Stop ends the session within a short bound whatever state it is in.
class TMailWorker {
public:
    // Called on the worker's thread.
    struct TEvents {
        std::function<void(bool connected)> OnConnected; // the outcome of Connect
        std::function<void()> OnSending;                 // a message is about to go out
        std::function<void(const TMailMessage&, bool sent)> OnDone;
    };

    // Where and how the session is opened.
    struct TSession {
        std::string Host;
        int Port = 25;
        std::string UserID; // the word sent after "HELO " (or "EHLO ")
        int TimeOutMs = 0;  // for each wait of the session; 0: no limit
        TSmtpSecurity Security = ssNone;
        std::string CaFile;   // trusted beside the system's store; empty: the store alone
        std::string UserName; // a login; empty: none
        std::string Password;
    };

    TMailWorker(TSession session, TEvents events);
    // A worker whose session is not known yet: what it is given waits for Open.
    explicit TMailWorker(TEvents events);
    // Stops without waiting for the server.
    ~TMailWorker();
    TMailWorker(const TMailWorker&) = delete;
    TMailWorker& operator=(const TMailWorker&) = delete;

    // Says, once, where and how the session is opened; what waits goes out now.
    void Open(TSession session);
    // Opens the session ahead of the first message.
    void Connect();
    void Send(TMailMessage message);
    // The password of the following connections; a session open now keeps its login.
    void SetPassword(std::string password);
    // Ends the wait in progress, drops what is still queued, ends the session
    // with QUIT waiting at most grace for the server, and joins the thread.
    void Stop(std::chrono::milliseconds grace);

private:
    struct TConnect {};
    struct TPassword {
        std::string Text;
    };
    using TJob = std::variant<TConnect, TMailMessage, TPassword>;

    void Run();
    void Post(TJob job);
    void DoConnect();
    bool DoSend(const TMailMessage& message);
    void Fill(const TMailMessage& message);

    const TEvents FEvents;
    TSmtpClient FClient;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TJob> FJobs;
    bool FOpen = false;  // the session is known: jobs may run
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};
