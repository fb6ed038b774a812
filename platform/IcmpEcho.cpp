#include "platform/IcmpEcho.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t HeaderSize = 8;
constexpr size_t MaxPacket = 1500;

uint16_t Checksum(const unsigned char* data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2 != 0) sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return htons(static_cast<uint16_t>(~sum));
}

int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool IsHostName(const char* name)
{
    const size_t length = strlen(name);
    if (length == 0 || length > 253) return false;
    size_t label = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_') {
            if (++label > 63) return false;
        } else {
            return false;
        }
    }
    return name[0] != '-';
}

} // namespace

TIcmpEcho::~TIcmpEcho()
{
    if (FFd >= 0) close(FFd);
}

bool TIcmpEcho::Open()
{
    FFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (FFd >= 0) {
        const int on = 1;
        setsockopt(FFd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // The kernel picks the echo identifier of a datagram socket and filters replies by it.
        getsockname(FFd, reinterpret_cast<sockaddr*>(&local), &length);
        FId = ntohs(local.sin_port);
        return true;
    }
    FFd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    FRaw = true;
    FId = static_cast<uint16_t>(getpid());
    return FFd >= 0;
}

bool TIcmpEcho::Send(const in_addr& target, uint16_t seq, const char* payload, size_t size)
{
    unsigned char packet[MaxPacket] = {};
    if (size > sizeof packet - HeaderSize) return false;
    packet[0] = ICMP_ECHO;
    const uint16_t id = htons(FId), sequence = htons(seq);
    memcpy(packet + 4, &id, 2);
    memcpy(packet + 6, &sequence, 2);
    memcpy(packet + HeaderSize, payload, size);
    const uint16_t sum = Checksum(packet, HeaderSize + size);
    memcpy(packet + 2, &sum, 2);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    const ssize_t sent = sendto(FFd, packet, HeaderSize + size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(HeaderSize + size);
}

bool TIcmpEcho::Matches(const unsigned char* icmp, size_t size, uint16_t seq) const
{
    if (size < HeaderSize || icmp[0] != ICMP_ECHOREPLY) return false;
    uint16_t id, sequence;
    memcpy(&id, icmp + 4, 2);
    memcpy(&sequence, icmp + 6, 2);
    // A datagram socket's replies are already ours; the kernel rewrites their identifier.
    return (!FRaw || ntohs(id) == FId) && ntohs(sequence) == seq;
}

TIcmpEcho::TResult TIcmpEcho::Receive(const in_addr& target, uint16_t seq, int timeoutMs, int& ttl)
{
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) return TResult::TimedOut;
        pollfd p{FFd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return TResult::Failed;
        if (ready <= 0) continue;

        unsigned char packet[MaxPacket];
        unsigned char control[64];
        sockaddr_in from{};
        iovec io{packet, sizeof packet};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(FFd, &message, MSG_DONTWAIT);
        if (n < 0) {
            // Errors reported by ICMP (unreachable and the like) end up here: keep waiting.
            if (errno == EAGAIN || errno == EINTR || errno == EHOSTUNREACH || errno == ENETUNREACH ||
                errno == ECONNREFUSED)
                continue;
            return TResult::Failed;
        }
        if (from.sin_addr.s_addr != target.s_addr) continue;

        const unsigned char* icmp = packet;
        size_t size = static_cast<size_t>(n);
        if (FRaw) {
            const size_t ipHeader = size >= 20 ? static_cast<size_t>(packet[0] & 0x0f) * 4 : size;
            if (ipHeader < 20 || ipHeader > size) continue;
            ttl = packet[8];
            icmp += ipHeader;
            size -= ipHeader;
        } else {
            ttl = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                    memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        }
        if (Matches(icmp, size, seq)) return TResult::Reply;
    }
}

bool ResolveIPv4(const char* name, in_addr& address)
{
    if (inet_aton(name, &address) != 0) return true;
    if (!IsHostName(name)) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}
