#include "mail/MailWorker.h"

TMailWorker::TMailWorker(TSession session, TEvents events) : TMailWorker(std::move(events))
{
    Open(std::move(session));
}

TMailWorker::TMailWorker(TEvents events) : FEvents(std::move(events))
{
    FThread = std::thread(&TMailWorker::Run, this);
}

// The worker's thread touches the client only once it has seen FOpen under
// the lock, so these settings reach it whole.
void TMailWorker::Open(TSession session)
{
    {
        std::lock_guard lock(FLock);
        FClient.Host = std::move(session.Host);
        FClient.Port = session.Port;
        FClient.UserID = std::move(session.UserID);
        FClient.TimeOut = session.TimeOutMs;
        FClient.Security = session.Security;
        FClient.CaFile = std::move(session.CaFile);
        FClient.UserName = std::move(session.UserName);
        FClient.Password = std::move(session.Password);
        FOpen = true;
    }
    FChanged.notify_one();
}

TMailWorker::~TMailWorker()
{
    Stop(std::chrono::milliseconds(0));
}

void TMailWorker::Connect()
{
    Post(TConnect{});
}

void TMailWorker::Send(TMailMessage message)
{
    Post(std::move(message));
}

void TMailWorker::SetPassword(std::string password)
{
    Post(TPassword{std::move(password)});
}

void TMailWorker::Post(TJob job)
{
    {
        std::lock_guard lock(FLock);
        FJobs.push_back(std::move(job));
    }
    FChanged.notify_one();
}

void TMailWorker::Stop(std::chrono::milliseconds grace)
{
    if (!FThread.joinable()) return;
    {
        std::lock_guard lock(FLock);
        FStopping = true;
        FJobs.clear();
    }
    FChanged.notify_one();
    FClient.LimitWaits(std::chrono::steady_clock::now() + grace);
    FClient.Abort();
    FThread.join();
}

void TMailWorker::Run()
{
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(FLock);
            FChanged.wait(lock, [this] { return FStopping || (FOpen && !FJobs.empty()); });
            if (FStopping) break;
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        if (std::holds_alternative<TConnect>(job)) {
            DoConnect();
        } else if (auto* password = std::get_if<TPassword>(&job)) {
            FClient.Password = std::move(password->Text);
        } else {
            const TMailMessage& message = std::get<TMailMessage>(job);
            const bool sent = DoSend(message);
            if (FEvents.OnDone) FEvents.OnDone(message, sent);
        }
    }
    try {
        if (FClient.Connected()) FClient.Disconnect();
    } catch (const std::exception&) {
        // The session is being given up; the server's answer changes nothing.
    }
}

void TMailWorker::DoConnect()
{
    bool connected = true;
    try {
        FClient.Connect();
    } catch (const std::exception&) {
        connected = false;
    }
    if (FEvents.OnConnected) FEvents.OnConnected(connected);
}

// A failure is the caller's to judge; the session is kept for the next
// message. A session that the server closed while it was idle (after saying
// "421", or silently) is opened anew first; one that it closes just as the
// message goes out fails that send, and the message goes out once more on a
// new connection.
bool TMailWorker::DoSend(const TMailMessage& message)
{
    bool announced = false;
    for (bool retried = false;; retried = true) {
        bool reused = false;
        try {
            if (FClient.Ready())
                reused = true;
            else
                FClient.Connect();
            Fill(message);
            if (!announced && FEvents.OnSending) FEvents.OnSending();
            announced = true;
            FClient.SendMailMessage();
            return true;
        } catch (const std::exception&) {
            if (retried || !reused || FClient.Connected() || FStopping) return false;
        }
    }
}

void TMailWorker::Fill(const TMailMessage& message)
{
    TPostMessage& post = FClient.PostMessage();
    post.FromAddress = message.FromAddress;
    post.FromName = message.FromName;
    post.ToAddress.Clear();
    post.ToAddress.Add(message.ToAddress);
    post.Subject = message.Subject;
    post.Body.Clear();
    for (const std::string& line : message.Body) post.Body.Add(line);
    FClient.Charset = message.Charset;
}
