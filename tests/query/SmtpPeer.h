#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An SMTP server on 127.0.0.1:25 (the port the monitor always uses) that
// serves each connection at once and accepts every command. It can hold one reply back, the greeting or the
// reply to a command word, until the test releases it: meanwhile the
// monitor waits on the network with its event loop running.
class TSmtpPeer {
public:
    static inline const std::string Greeting; // the word under which the greeting is held

    TSmtpPeer();
    ~TSmtpPeer();
    TSmtpPeer(const TSmtpPeer&) = delete;
    TSmtpPeer& operator=(const TSmtpPeer&) = delete;

    // Holds the next reply to word back.
    void Hold(const std::string& word);
    // True once a client waits for the reply held back.
    bool WaitHeld(std::chrono::seconds limit = std::chrono::seconds(60));
    void Release();

private:
    void Run();
    void Serve(int fd);
    bool Answer(int fd, const std::string& word, const char* reply);

    std::string FHoldAt;
    int FListen = -1;
    int FWake[2] = {-1, -1};
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FHeld = false;
    bool FReleased = true;
    std::thread FThread;
    std::vector<std::thread> FSessions;
};
