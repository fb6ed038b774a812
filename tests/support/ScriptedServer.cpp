#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

TScriptedServer::TScriptedServer(int port)
{
    FReplies = {{Greeting, {"220 scripted ready\r\n"}},
                {"HELO", {"250 scripted hello\r\n"}}, {"RSET", {"250 reset\r\n"}},
                {"MAIL", {"250 sender ok\r\n"}},      {"RCPT", {"250 recipient ok\r\n"}},
                {"DATA", {"354 go ahead\r\n"}},       {".", {"250 queued\r\n"}},
                {"QUIT", {"221 bye\r\n"}}};
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(FListen, 8) != 0 ||
        getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &size) != 0 || pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error("scripted server: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    FPort = ntohs(address.sin_port);
    FThread = std::thread(&TScriptedServer::Run, this);
}

TScriptedServer::~TScriptedServer()
{
    Release();
    [[maybe_unused]] ssize_t n = write(FWake[1], "x", 1);
    FThread.join();
    close(FListen);
    close(FWake[0]);
    close(FWake[1]);
}

void TScriptedServer::Reply(const std::string& word, std::deque<std::string> replies)
{
    std::lock_guard lock(FLock);
    FReplies[word] = std::move(replies);
}

std::string TScriptedServer::Received()
{
    std::unique_lock lock(FLock);
    FChanged.wait_for(lock, std::chrono::seconds(60), [this] { return FEnded > 0; });
    return FReceived;
}

void TScriptedServer::Hold(const std::string& word)
{
    std::lock_guard lock(FLock);
    FHoldAt = word;
    FHeld = false;
    FReleased = false;
}

bool TScriptedServer::WaitHeld(std::chrono::seconds limit)
{
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, limit, [this] { return FHeld; });
}

void TScriptedServer::Release()
{
    std::lock_guard lock(FLock);
    FReleased = true;
    FChanged.notify_all();
}

// The reply to word, once it is no longer held back.
std::string TScriptedServer::NextReply(const std::string& word)
{
    std::unique_lock lock(FLock);
    if (word == FHoldAt && !FReleased) {
        FHeld = true;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FReleased; });
    }
    const auto found = FReplies.find(word);
    if (found == FReplies.end() || found->second.empty()) return "500 unknown command\r\n";
    std::string reply = found->second.front();
    if (found->second.size() > 1) found->second.pop_front();
    return reply;
}

void TScriptedServer::Run()
{
    for (;;) {
        pollfd p[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) break;
        const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        FSessions.emplace_back([this, fd] {
            Serve(fd);
            close(fd);
            std::lock_guard lock(FLock);
            ++FEnded;
            FChanged.notify_all();
        });
    }
    for (std::thread& session : FSessions) session.join();
}

void TScriptedServer::Serve(int fd)
{
    bool silent = false;
    const auto answer = [&](const std::string& reply) {
        if (reply == Silent) {
            silent = true;
            return true;
        }
        const bool closing = reply.ends_with(Close);
        const size_t size = reply.size() - (closing ? Close.size() : 0);
        send(fd, reply.data(), size, MSG_NOSIGNAL);
        return !closing;
    };
    if (!answer(NextReply(Greeting))) return;
    std::string pending;
    bool inData = false;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) return;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        {
            std::lock_guard lock(FLock);
            FReceived.append(buffer, static_cast<size_t>(n));
        }
        if (silent) continue;
        pending.append(buffer, static_cast<size_t>(n));
        size_t lf;
        while (!silent && (lf = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, lf + 1);
            pending.erase(0, lf + 1);
            std::string word;
            if (inData) {
                if (line != ".\r\n") continue;
                inData = false;
                word = ".";
            } else {
                word = line.substr(0, line.find_first_of(" \r\n"));
                std::transform(word.begin(), word.end(), word.begin(), ::toupper);
            }
            const std::string reply = NextReply(word);
            if (!answer(reply)) return;
            if (word == "DATA" && reply.starts_with("354")) inData = true;
            if (word == "QUIT" && !silent) return;
        }
    }
}
