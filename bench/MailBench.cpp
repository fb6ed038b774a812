// Encoding an attachment into the message body, side by side with coreutils'
// base64 on the same file.
#include "mail/SmtpClient.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

extern char** environ;

namespace {

constexpr size_t FileSize = 64u << 20;

// A 64 MiB file of random bytes, made once per run.
const std::string& BigFile()
{
    static const std::string path = [] {
        std::string p = "/tmp/tethermon-bench-64MiB.bin";
        std::ofstream out(p, std::ios::binary);
        std::mt19937_64 random(1);
        std::string block(1 << 20, '\0');
        for (size_t written = 0; written < FileSize; written += block.size()) {
            for (size_t i = 0; i < block.size(); i += 8) {
                const uint64_t v = random();
                std::memcpy(&block[i], &v, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        return p;
    }();
    return path;
}

// One component composing message after message, as a program does; with
// fresh, every message is composed by a new component into new memory.
void AppendAttachment64MiB(benchmark::State& state, UUMethods method, bool fresh)
{
    auto client = std::make_unique<TSmtpClient>();
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            client = std::make_unique<TSmtpClient>();
            state.ResumeTiming();
        }
        client->EncodeType = method;
        client->PostMessage().Attachments = {BigFile()};
        client->BuildMessage();
        benchmark::DoNotOptimize(client->BodyStream().Memory());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
    state.counters["body_MiB"] = static_cast<double>(client->BodyStream().Size()) / (1 << 20);
}

void CoreutilsBase64(benchmark::State& state)
{
    const std::string& file = BigFile();
    char* argv[] = {const_cast<char*>("base64"), const_cast<char*>("-w"), const_cast<char*>("60"),
                    const_cast<char*>(file.c_str()), nullptr};
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "base64", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot run base64");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        waitpid(pid, nullptr, 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
}

} // namespace

BENCHMARK_CAPTURE(AppendAttachment64MiB, base64, uuMime, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(AppendAttachment64MiB, base64_fresh, uuMime, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(AppendAttachment64MiB, uuencode, uuCode, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CoreutilsBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
