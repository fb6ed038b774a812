#pragma once

#include "monitor/THistory.h"

#include <string>

// Loss, average and jitter over the seconds that the graph shows.
struct TLossJitter {
    int Seconds = 0;    // ticks in the history, at most THistory::Size
    int Lost = 0;       // of them without a reply
    double Average = 0; // ms, over the replies; NaN without a reply
    // ms: the mean absolute difference of each reply from the reply before it,
    // losses skipped (RFC 3550's D, averaged over the window); NaN without two replies.
    double Jitter = 0;

    // One pass over the history; allocates nothing.
    static TLossJitter Of(const THistory& history);
    // "Потери 0 %, среднее 12 мс, джиттер 1 мс", whole numbers rounded half
    // to even, a dash for a figure without a value; empty before the first tick.
    std::string Text() const;
};
