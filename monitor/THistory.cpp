#include "monitor/THistory.h"

#include <algorithm>
#include <cmath>

void THistory::Append(int32_t t)
{
    std::copy(FEntries.begin() + 1, FEntries.end(), FEntries.begin());
    FEntries.back() = t;
    FFilled = std::min(FFilled + 1, Size);
}

int32_t THistory::HistoryY(int i, int32_t H) const
{
    int32_t v = FEntries[i];
    if (v > 1000 || v <= 0) v = 1000;
    // The product is a 32-bit integer that wraps for absurd heights.
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(v) * (static_cast<uint32_t>(H) - 2u));
    // Nearest, a half to the even neighbour (the default rounding mode).
    return static_cast<int32_t>(std::lrint(product / 1000.0)) + 1;
}

THistory::TRows THistory::Rows(int32_t H) const
{
    TRows rows;
    for (int i = 0; i < Size; ++i) rows[i] = HistoryY(i, H);
    return rows;
}
