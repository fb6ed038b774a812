#include "monitor/LossJitter.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LossJitter, LineForTheTicksSoFar)
{
    const struct {
        std::vector<int32_t> ticks;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{12, 12, 12}, "Потери 0 %, среднее 12 мс, джиттер 0 мс"},
        {{-1}, "Потери 100 %, среднее —, джиттер —"},
        {{-1, 40}, "Потери 50 %, среднее 40 мс, джиттер —"},
        // Successive replies, the loss between them skipped: |20 - 10| and |15 - 20|.
        {{10, -1, 20, 15}, "Потери 25 %, среднее 15 мс, джиттер 8 мс"},
        // Halves to the even neighbour: 2.5 ms and 4.5 ms; 12.5 %.
        {{2, 3}, "Потери 0 %, среднее 2 мс, джиттер 1 мс"},
        {{4, 5, -1, -1, -1, -1, -1, -1}, "Потери 75 %, среднее 4 мс, джиттер 1 мс"},
        {{1, 10, 1, -1, -1, -1, -1, -1}, "Потери 62 %, среднее 4 мс, джиттер 9 мс"},
        {{0, 1000, 0}, "Потери 0 %, среднее 333 мс, джиттер 1000 мс"},
    };
    for (const auto& c : cases) {
        THistory history;
        for (const int32_t t : c.ticks) history.Append(t);
        EXPECT_EQ(TLossJitter::Of(history).Text(), c.text) << testing::PrintToString(c.ticks);
    }
}

// The window is the graph's: the last 200 seconds, older ones forgotten.
TEST(LossJitter, CoversTheGraphsTwoHundredSeconds)
{
    THistory history;
    for (int i = 0; i < 100; ++i) history.Append(-1);
    for (int i = 0; i < 199; ++i) history.Append(i % 2 ? 20 : 10);
    history.Append(-1);
    const TLossJitter figures = TLossJitter::Of(history);
    EXPECT_EQ(figures.Seconds, 200);
    EXPECT_EQ(figures.Lost, 1);
    EXPECT_DOUBLE_EQ(figures.Jitter, 10);
    EXPECT_EQ(figures.Text(), "Потери 0 %, среднее 15 мс, джиттер 10 мс");
    for (int i = 0; i < 3; ++i) history.Append(-1);
    EXPECT_EQ(TLossJitter::Of(history).Text(), "Потери 2 %, среднее 15 мс, джиттер 10 мс");
}
