// tethermon-ping -t ADDRESS: probes ADDRESS (IPv4 or IPv6) with ICMP echo once
// a second until it is killed, and writes one line per probe in the forms the
// monitor reads; over IPv6 the hop limit stands for TTL.
#include "platform/IcmpEcho.h"

#include <arpa/inet.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int IntervalMs = 1000;
constexpr int TimeOutMs = 4000;
constexpr char Payload[] = "abcdefghijklmnopqrstuvwabcdefghi";
constexpr size_t PayloadSize = sizeof Payload - 1;
constexpr char Usage[] = "usage: tethermon-ping -t ADDRESS\n"
                         "       tethermon-ping --help | --version\n"
                         "Probes ADDRESS (an IPv4 or IPv6 address, or a host name) with ICMP echo once a\n"
                         "second until it is killed, and writes one line per probe.\n";

// One write per line, so every line reaches the reader as soon as it is made.
void Line(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text - 2, format, args);
    va_end(args);
    if (n < 0) return;
    if (n > static_cast<int>(sizeof text) - 3) n = sizeof text - 3;
    text[n++] = '\r';
    text[n++] = '\n';
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, text, static_cast<size_t>(n));
}

int64_t NowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

void SleepMs(int64_t ms)
{
    if (ms <= 0) return;
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(Usage, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        puts("tethermon-ping " TETHERMON_VERSION);
        return 0;
    }
    if (argc != 3 || strcmp(argv[1], "-t") != 0) {
        fputs(Usage, stderr);
        return 2;
    }
    const char* name = argv[2];
    TIcmpTarget target;
    if (!ResolveTarget(name, target)) {
        // The whole name is written, however long, in one line.
        const char* head = "Ping request could not find host ";
        const char* tail = ". Please check the name and try again.\r\n";
        [[maybe_unused]] ssize_t w = write(STDOUT_FILENO, head, strlen(head));
        w = write(STDOUT_FILENO, name, strlen(name));
        w = write(STDOUT_FILENO, tail, strlen(tail));
        return 1;
    }
    char dotted[INET6_ADDRSTRLEN];
    target.Text(dotted);

    TIcmpEcho echo;
    if (!echo.Open(target.Family())) {
        perror("tethermon-ping: ICMP socket");
        Line("General failure.");
        return 1;
    }
    if (strcmp(name, dotted) == 0)
        Line("Pinging %s with %zu bytes of data:", dotted, PayloadSize);
    else if (strlen(name) < 256)
        Line("Pinging %s [%s] with %zu bytes of data:", name, dotted, PayloadSize);
    else
        Line("Pinging [%s] with %zu bytes of data:", dotted, PayloadSize);

    for (uint16_t seq = 1;; ++seq) {
        const int64_t sent = NowUs();
        if (!echo.Send(target, seq, Payload, PayloadSize)) {
            Line("General failure.");
            SleepMs(IntervalMs);
            continue;
        }
        int ttl = 0;
        switch (echo.Receive(target, seq, TimeOutMs, ttl)) {
        case TIcmpEcho::TResult::Reply: {
            const int64_t elapsedUs = NowUs() - sent;
            if (elapsedUs < 1000)
                Line("Reply from %s: bytes=%zu time<1ms TTL=%d", dotted, PayloadSize, ttl);
            else
                Line("Reply from %s: bytes=%zu time=%lldms TTL=%d", dotted, PayloadSize,
                     static_cast<long long>(elapsedUs / 1000), ttl);
            SleepMs(IntervalMs - elapsedUs / 1000);
            break;
        }
        case TIcmpEcho::TResult::TimedOut:
            Line("Request timed out.");
            break;
        case TIcmpEcho::TResult::Failed:
            Line("General failure.");
            SleepMs(IntervalMs);
            break;
        }
    }
}
