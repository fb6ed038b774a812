// One monitoring tick: classification, statistics, history append, caption
// and the 200 graph rows that the window draws from.
#include "monitor/TLinkMonitor.h"

#include <benchmark/benchmark.h>

#include <type_traits>

namespace {

class TDrawingWindow final : public TMonitorWindow {
public:
    explicit TDrawingWindow(const TLinkMonitor*& monitor) : FMonitor(monitor) {}

    void SetCaption(std::string_view caption) override { benchmark::DoNotOptimize(caption.data()); }
    void ShowTrayPicture(int) override {}
    void LinkChanged(bool, int32_t) override {}
    void SendAlert(bool) override {}
    void RedrawGraph() override
    {
        THistory::TRows rows = FMonitor->History().Rows(354);
        benchmark::DoNotOptimize(rows.data());
    }

private:
    const TLinkMonitor*& FMonitor;
};

template <typename TClockKind>
void Tick(benchmark::State& state)
{
    const TLinkMonitor* current = nullptr;
    TClockKind clock;
    TDrawingWindow window(current);
    TJournal journal("/nonexistent/Ping.log", ":");
    int32_t t = 0;
    TLinkMonitor monitor(clock, window, journal,
                         {.GetPingTime = [&] { return t; }, .SendMail = [] { return false; },
                          .Logging = [] { return false; }},
                         {.GoodLimit = 50, .BadLimit = 200, .DisplayName = "Шлюз"});
    current = &monitor;
    for (auto _ : state) {
        if constexpr (std::is_same_v<TClockKind, TTestClock>) clock.AdvanceSeconds(1);
        t = (t + 37) % 400;
        monitor.TimerTimer();
    }
}

} // namespace

BENCHMARK(Tick<TTestClock>)->Name("Tick/TestClock");
BENCHMARK(Tick<TSystemClock>)->Name("Tick/SystemClock");

BENCHMARK_MAIN();
