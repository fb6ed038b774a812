#include "platform/DateTime.h"

#include <gtest/gtest.h>

TEST(DateTime, DaysCountFromTheLastDaysOf1899)
{
    const struct {
        TDateTimeParts parts;
        double days;
    } cases[] = {
        {{1899, 12, 30}, 0},
        {{1900, 1, 1}, 2},
        {{1970, 1, 1}, 25569},
        {{2000, 2, 29}, 36585},
        {{2000, 3, 1}, 36586},
        {{2024, 2, 29, 18}, 45351.75},
        {{2100, 3, 1, 6}, 73110.25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDateTime(c.parts), c.days);
        const TDateTimeParts back = DecodeDateTime(c.days);
        EXPECT_EQ(EncodeMSecs(back), EncodeMSecs(c.parts)) << c.days;
    }
}

TEST(DateTime, DecodesToTheNearestMillisecond)
{
    const TDateTimeParts p = DecodeDateTime(EncodeDateTime({2023, 12, 31, 23, 59, 59, 999}));
    EXPECT_EQ(p.Year, 2023);
    EXPECT_EQ(p.Month, 12);
    EXPECT_EQ(p.Day, 31);
    EXPECT_EQ(p.Hour, 23);
    EXPECT_EQ(p.Minute, 59);
    EXPECT_EQ(p.Second, 59);
    EXPECT_EQ(p.MSec, 999);

    // A fraction of a millisecond before midnight is already the next day.
    const TDateTimeParts next = DecodeDateTime(45292.0 - 0.4 / MSecsPerDay);
    EXPECT_EQ(EncodeMSecs(next), EncodeMSecs({2024, 1, 1}));
}
