#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An SMTP server on 127.0.0.1 that records every byte it receives and answers
// each command as the test says. Replies are given per command word ("HELO",
// "RCPT", "." for the end of the data, Greeting for the greeting, ...); a
// word's replies are used in turn and the last one repeats. Two replies do
// something else:
//   Close   closes the connection instead of answering (or, at the end of
//           a reply, right after it),
//   Silent  never answers again; the session ends when the client closes.
// Each connection is served at once, beside any others.
class TScriptedServer {
public:
    // Lower case, so no command word can match it.
    static inline const std::string Greeting = "<greeting>";
    static inline const std::string Close = "<close>";
    static inline const std::string Silent = "<silent>";

    // Port 0 takes any free port.
    explicit TScriptedServer(int port = 0);
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer&) = delete;
    TScriptedServer& operator=(const TScriptedServer&) = delete;

    // Replaces the replies of one word; call before the client connects.
    void Reply(const std::string& word, std::deque<std::string> replies);
    int Port() const { return FPort; }
    // Waits until a session has ended, then returns all bytes received.
    std::string Received();

    // Holds the replies to word back until Release: meanwhile the client
    // waits on the network.
    void Hold(const std::string& word);
    // True once a client waits for a reply held back.
    bool WaitHeld(std::chrono::seconds limit = std::chrono::seconds(60));
    void Release();

private:
    void Run();
    void Serve(int fd);
    std::string NextReply(const std::string& word);

    int FListen = -1;
    int FWake[2] = {-1, -1};
    int FPort = 0;
    std::map<std::string, std::deque<std::string>> FReplies;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::string FReceived;
    int FEnded = 0;
    std::string FHoldAt;
    bool FHeld = false;
    bool FReleased = true;
    std::thread FThread;
    std::vector<std::thread> FSessions;
};
