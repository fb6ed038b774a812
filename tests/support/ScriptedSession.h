#pragma once

// A client of the line socket's kind (TLineSocket, TSmtpClient) and a
// scripted server of its own on 127.0.0.1, the client pointed at the server;
// and an action taken from another thread while a client waits.
#include "tests/support/ScriptedServer.h"
#include "tests/support/WaitUntil.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>

template <class TClient>
struct TScriptedSession {
    // Replies by command word, as TScriptedServer::Reply takes them.
    TScriptedSession(std::initializer_list<std::pair<std::string, std::deque<std::string>>> replies = {})
    {
        for (const auto& [word, texts] : replies) Server.Reply(word, texts);
        Client.Host = "127.0.0.1";
        Client.Port = Server.Port();
        // An SMTP client says who it is: HELO tethermon.
        if constexpr (requires { Client.UserID; }) Client.UserID = "tethermon";
    }

    TScriptedServer Server;
    TClient Client;
};

// Takes the action on a thread of its own once the thread that made this
// object waits in the kernel for its sockets, so that the action meets a
// wait in progress; joins that thread when it goes.
class TWhenWaiting {
public:
    explicit TWhenWaiting(std::function<void()> action)
        : FTask("/proc/self/task/" + std::to_string(gettid()) + "/syscall"),
          FThread([this, action = std::move(action)] {
              FSawWait = WaitUntil([this] { return Waiting(); });
              action();
          })
    {
    }
    ~TWhenWaiting() { Join(); }
    TWhenWaiting(const TWhenWaiting&) = delete;
    TWhenWaiting& operator=(const TWhenWaiting&) = delete;

    // Whether the action came during a wait (and not only after the time ran out).
    bool SawWait()
    {
        Join();
        return FSawWait;
    }

private:
    void Join()
    {
        if (FThread.joinable()) FThread.join();
    }

    bool Waiting() const
    {
        long number = -1;
        std::ifstream(FTask) >> number;
#ifdef SYS_poll
        if (number == SYS_poll) return true;
#endif
        return number == SYS_ppoll;
    }

    const std::string FTask;
    bool FSawWait = false;
    std::thread FThread;
};
