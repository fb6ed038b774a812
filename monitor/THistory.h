#pragma once

#include <array>
#include <cstdint>

// The last 200 response times in ms, one per tick, index 0 the oldest;
// -1 for a tick without a reply.
class THistory {
public:
    static constexpr int Size = 200;
    using TRows = std::array<int32_t, Size>;

    THistory() { FEntries.fill(-1); }

    int32_t operator[](int i) const { return FEntries[i]; }
    // Drops the oldest entry and stores t as the newest.
    void Append(int32_t t);
    // How many entries came from ticks, the newest ones; the rest are the
    // start-up's fill.
    int Filled() const { return FFilled; }

    // The pixel row of entry i in a graph H pixels high: 1 for a time near
    // 0 down to H - 1 for 1000 ms and more, no reply and 0 ms.
    int32_t HistoryY(int i, int32_t H) const;
    // HistoryY of every entry, for drawing the graph.
    TRows Rows(int32_t H) const;

private:
    TRows FEntries;
    int FFilled = 0;
};
