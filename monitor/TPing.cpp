#include "monitor/TPing.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <limits>

namespace {

constexpr size_t ReadSize = 4096;
constexpr std::chrono::milliseconds Pause{200};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string TPing::UtilityPath()
{
    if (const char* chosen = std::getenv("TETHERMON_PING"); chosen != nullptr && *chosen != '\0')
        return chosen;
    std::string beside = ExecutableDir() + "tethermon-ping";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return "tethermon-ping";
}

TPing::TPing(std::string address) : FAddress(std::move(address))
{
    // The child's standard output is connected to the pipe explicitly when it
    // starts; the monitor's own standard output stays its own.
    FThread = std::thread(&TPing::Execute, this);
}

TPing::~TPing()
{
    Terminate();
    if (FThread.joinable()) FThread.join();
}

int32_t TPing::GetPingTime() const
{
    std::lock_guard lock(FLock);
    return FPingTime;
}

void TPing::Terminate()
{
    FTerminated = true;
    FStopEvent.Signal();
}

void TPing::Execute()
{
    FRunning = true;
    // A utility that cannot start writes nothing, so the time stays -1.
    FChild.Start(UtilityPath(), {"-t", FAddress}, FPipe.WriteEnd());
    std::chrono::steady_clock::time_point pauseEnd;
    while (!FTerminated) {
        ReadOutput(pauseEnd);
        if (!FLines.empty()) StorePingTime();
        pauseEnd = std::chrono::steady_clock::now() + Pause;
    }
    FChild.Kill();
    FRunning = false;
}

void TPing::ReadOutput(std::chrono::steady_clock::time_point pauseEnd)
{
    FLines.clear();
    // The pause after the previous read is served once output is waiting, so
    // a utility that writes a line a second costs one wake-up per line.
    if (!FStopEvent.WaitReadable(FPipe.ReadEnd())) return;
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(pauseEnd - std::chrono::steady_clock::now());
    if (rest.count() > 0 && !FStopEvent.Wait(static_cast<int>(rest.count()))) return;
    std::array<char, ReadSize + 1> buffer;
    const size_t n = FPipe.Read(buffer.data(), ReadSize);
    if (n == 0) return;
    buffer[n] = '\0';
    // Console and desktop share one encoding here, so the chunk needs no
    // conversion; it ends at the first NUL.
    FilterChunk(std::string_view(buffer.data()), FLines);
}

void TPing::FilterChunk(std::string_view chunk, std::vector<std::string>& lines)
{
    size_t start = 0;
    while (start < chunk.size()) {
        size_t end = chunk.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = chunk.size();
        const std::string_view line = chunk.substr(start, end - start);
        start = end + (chunk.substr(end, 2) == "\r\n" ? 2 : 1);
        // Replies carry "TTL"; banners, summaries and host errors carry ":".
        if (line.empty()) continue;
        if (line.find("TTL") == std::string_view::npos && line.find(':') != std::string_view::npos)
            continue;
        lines.emplace_back(line);
    }
}

int32_t TPing::ParseLastReply(const std::vector<std::string>& lines)
{
    const std::string_view line = lines.empty() ? std::string_view() : lines.back();
    const size_t ttl = line.find("TTL");
    if (ttl == std::string_view::npos) return -1;
    size_t end = ttl;
    while (end > 0 && !IsDigit(line[end - 1])) --end;
    if (end == 0) return -1;
    size_t begin = end - 1;
    while (begin > 0 && IsDigit(line[begin - 1])) --begin;
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        value = value * 10 + (line[i] - '0');
        if (value > std::numeric_limits<int32_t>::max()) return -1;
    }
    return static_cast<int32_t>(value);
}

void TPing::StorePingTime()
{
    for (const std::string& line : FLines) ++(line.find("TTL") != std::string::npos ? FReplies : FTimeouts);
    const int32_t value = ParseLastReply(FLines);
    std::lock_guard lock(FLock);
    FPingTime = value;
}
