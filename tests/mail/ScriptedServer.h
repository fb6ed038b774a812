#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// An SMTP server on 127.0.0.1 that records every byte it receives and answers
// each command as the test says. Replies are given per command word ("HELO",
// "RCPT", "." for the end of the data, ...); a word's replies are used in
// turn and the last one repeats. Two replies do something else:
//   Close   closes the connection instead of answering (or, at the end of
//           a reply, right after it),
//   Silent  never answers again; the session ends when the client closes.
// The greeting takes the same forms. Connections are served one after another.
class TScriptedServer {
public:
    static inline const std::string Close = "<close>";
    static inline const std::string Silent = "<silent>";

    explicit TScriptedServer(std::string greeting = "220 scripted ready\r\n");
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer&) = delete;
    TScriptedServer& operator=(const TScriptedServer&) = delete;

    // Replaces the replies of one command word; call before the client connects.
    void Reply(const std::string& word, std::deque<std::string> replies);
    int Port() const { return FPort; }
    // Waits until `sessions` connections have ended, then returns all bytes received.
    std::string Received(int sessions = 1);
    int Sessions();

private:
    void Run();
    void Serve(int fd);
    std::string NextReply(const std::string& word);
    void Record(const char* data, size_t size);

    int FListen = -1;
    int FWake[2] = {-1, -1};
    int FPort = 0;
    std::string FGreeting;
    std::map<std::string, std::deque<std::string>> FReplies;
    std::mutex FLock;
    std::condition_variable FEnded;
    std::string FReceived;
    int FSessions = 0;
    std::thread FThread;
};
