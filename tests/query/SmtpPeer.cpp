#include "SmtpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

TSmtpPeer::TSmtpPeer()
{
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(25);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FListen, 8) != 0 || pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("SMTP peer: cannot listen on 127.0.0.1:25: ") + std::strerror(errno));
    FThread = std::thread(&TSmtpPeer::Run, this);
}

TSmtpPeer::~TSmtpPeer()
{
    Release();
    [[maybe_unused]] ssize_t n = write(FWake[1], "x", 1);
    FThread.join();
    close(FListen);
    close(FWake[0]);
    close(FWake[1]);
}

void TSmtpPeer::Hold(const std::string& word)
{
    std::lock_guard lock(FLock);
    FHoldAt = word;
    FHeld = false;
    FReleased = false;
}

bool TSmtpPeer::WaitHeld(std::chrono::seconds limit)
{
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, limit, [this] { return FHeld; });
}

void TSmtpPeer::Release()
{
    std::lock_guard lock(FLock);
    FReleased = true;
    FChanged.notify_all();
}

void TSmtpPeer::Run()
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
        });
    }
    for (std::thread& session : FSessions) session.join();
}

bool TSmtpPeer::Answer(int fd, const std::string& word, const char* reply)
{
    std::unique_lock lock(FLock);
    if (word == FHoldAt && !FReleased) {
        FHeld = true;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FReleased; });
    }
    lock.unlock();
    return send(fd, reply, std::strlen(reply), MSG_NOSIGNAL) > 0;
}

void TSmtpPeer::Serve(int fd)
{
    if (!Answer(fd, Greeting, "220 localhost ready\r\n")) return;
    std::string pending;
    bool inData = false;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) return;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, lf + 1);
            pending.erase(0, lf + 1);
            if (inData) {
                inData = line != ".\r\n";
                if (!inData && !Answer(fd, ".", "250 accepted\r\n")) return;
                continue;
            }
            std::string word = line.substr(0, line.find_first_of(" \r\n"));
            std::transform(word.begin(), word.end(), word.begin(), ::toupper);
            inData = word == "DATA";
            const char* reply = word == "QUIT" ? "221 bye\r\n" : inData ? "354 go ahead\r\n" : "250 ok\r\n";
            if (!Answer(fd, word, reply) || word == "QUIT") return;
        }
    }
}
