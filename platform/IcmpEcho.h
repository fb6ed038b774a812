#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// ICMP echo over an unprivileged datagram socket where the system allows
// one, else over a raw socket (which needs root or CAP_NET_RAW).
class TIcmpEcho {
public:
    enum class TResult { Reply, TimedOut, Failed };

    TIcmpEcho() = default;
    ~TIcmpEcho();
    TIcmpEcho(const TIcmpEcho&) = delete;
    TIcmpEcho& operator=(const TIcmpEcho&) = delete;

    bool Open();
    // Sends echo request number seq carrying payload to target.
    bool Send(const in_addr& target, uint16_t seq, const char* payload, size_t size);
    // Waits until the reply to seq arrives or timeoutMs pass.
    TResult Receive(const in_addr& target, uint16_t seq, int timeoutMs, int& ttl);

private:
    bool Matches(const unsigned char* icmp, size_t size, uint16_t seq) const;

    int FFd = -1;
    bool FRaw = false;
    uint16_t FId = 0;
};

// Turns a dotted IPv4 address or a host name into an address. A text that
// cannot be a host name is refused without asking any resolver.
bool ResolveIPv4(const char* name, in_addr& address);
