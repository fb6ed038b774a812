#include "monitor/THistory.h"

#include <gtest/gtest.h>

TEST(History, StartsWithNoRepliesAndScrollsOnePlacePerAppend)
{
    THistory history;
    for (int i = 0; i < THistory::Size; ++i) EXPECT_EQ(history[i], -1);

    for (int32_t t = 1; t <= 201; ++t) history.Append(t);
    EXPECT_EQ(history[0], 2);
    EXPECT_EQ(history[198], 200);
    EXPECT_EQ(history[199], 201);
}

TEST(History, RowsScaleToAThousandMillisecondsRoundingHalvesToEven)
{
    const struct {
        int32_t value;
        int32_t H;
        int32_t row;
    } cases[] = {
        {500, 354, 177},  {50, 354, 19},    {200, 354, 71},
        {1000, 354, 353}, {5000, 354, 353}, {-1, 354, 353}, {0, 354, 353},
        {1, 354, 1},      {1, 502, 1},      {1, 503, 2},
        {250, 12, 3},     {750, 12, 9},
        // The product is 32 bits wide and wraps, as it always has.
        {1000, 3'000'000, -1'294'968},
    };
    for (const auto& c : cases) {
        THistory history;
        history.Append(c.value);
        EXPECT_EQ(history.HistoryY(199, c.H), c.row) << c.value << " ms at H = " << c.H;
    }
}

TEST(History, RowsGiveEveryEntryOldestFirst)
{
    THistory history;
    history.Append(500);
    const THistory::TRows rows = history.Rows(354);
    EXPECT_EQ(rows[0], 353);
    EXPECT_EQ(rows[198], 353);
    EXPECT_EQ(rows[199], 177);
}
