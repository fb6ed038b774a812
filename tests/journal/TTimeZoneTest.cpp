#include "journal/TTimeZone.h"

#include "tests/journal/TestZone.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

local_seconds Wall(int year, unsigned month, unsigned dayOfMonth, int h, int m, int s = 0)
{
    return local_days{std::chrono::year{year} / month / dayOfMonth} + hours{h} + minutes{m} + seconds{s};
}

} // namespace

// Times around the changes of the clocks in three zones: Berlin changes at
// night, Havana skipped its midnight, and Goose Bay went back across it, from
// 00:00:59 to 23:01 of the day before.
TEST(TimeZone, ReadsWallClockTimesAroundTheChanges)
{
    const struct {
        const char* Zone;
        local_seconds Local;
        TMoment After;   // the moment the reading is to keep order with
        TMoment Read;    // the moment read
        TMoment FirstAt; // the first moment whose wall clock shows Local or later
        local_seconds Shown; // the wall clock at FirstAt
    } cases[] = {
        {"Europe/Berlin", Wall(2026, 7, 1, 12, 0), TMoment::min(), Utc(2026, 7, 1, 10, 0), Utc(2026, 7, 1, 10, 0),
         Wall(2026, 7, 1, 12, 0)},
        // The hour that repeats: the earlier reading unless it is before After.
        {"Europe/Berlin", Wall(2026, 10, 25, 2, 30), TMoment::min(), Utc(2026, 10, 25, 0, 30),
         Utc(2026, 10, 25, 0, 30), Wall(2026, 10, 25, 2, 30)},
        {"Europe/Berlin", Wall(2026, 10, 25, 2, 30), Utc(2026, 10, 25, 0, 30), Utc(2026, 10, 25, 0, 30),
         Utc(2026, 10, 25, 0, 30), Wall(2026, 10, 25, 2, 30)},
        {"Europe/Berlin", Wall(2026, 10, 25, 2, 30), Utc(2026, 10, 25, 0, 31), Utc(2026, 10, 25, 1, 30),
         Utc(2026, 10, 25, 0, 30), Wall(2026, 10, 25, 2, 30)},
        {"Europe/Berlin", Wall(2026, 10, 25, 2, 30), Utc(2026, 10, 25, 5, 0), Utc(2026, 10, 25, 1, 30),
         Utc(2026, 10, 25, 0, 30), Wall(2026, 10, 25, 2, 30)},
        {"Europe/Berlin", Wall(2026, 10, 26, 0, 0), TMoment::min(), Utc(2026, 10, 25, 23, 0),
         Utc(2026, 10, 25, 23, 0), Wall(2026, 10, 26, 0, 0)},
        // The hour skipped: read with the offset after the change or the one
        // before; the first moment at or after it is the change.
        {"Europe/Berlin", Wall(2026, 3, 29, 2, 30), TMoment::min(), Utc(2026, 3, 29, 0, 30), Utc(2026, 3, 29, 1, 0),
         Wall(2026, 3, 29, 3, 0)},
        {"Europe/Berlin", Wall(2026, 3, 29, 2, 30), Utc(2026, 3, 29, 0, 31), Utc(2026, 3, 29, 1, 30),
         Utc(2026, 3, 29, 1, 0), Wall(2026, 3, 29, 3, 0)},
        // Local mean time before time zones, and the rules that go on after the last change written down.
        {"Europe/Berlin", Wall(1, 1, 1, 0, 0), TMoment::min(), Utc(0, 12, 31, 23, 6, 32), Utc(0, 12, 31, 23, 6, 32),
         Wall(1, 1, 1, 0, 0)},
        {"Europe/Berlin", Wall(9999, 7, 1, 12, 0), TMoment::min(), Utc(9999, 7, 1, 10, 0), Utc(9999, 7, 1, 10, 0),
         Wall(9999, 7, 1, 12, 0)},
        {"America/Havana", Wall(2023, 3, 12, 0, 0), TMoment::min(), Utc(2023, 3, 12, 4, 0), Utc(2023, 3, 12, 5, 0),
         Wall(2023, 3, 12, 1, 0)},
        {"America/Goose_Bay", Wall(2010, 11, 7, 0, 0), TMoment::min(), Utc(2010, 11, 7, 3, 0),
         Utc(2010, 11, 7, 3, 0), Wall(2010, 11, 7, 0, 0)},
        {"America/Goose_Bay", Wall(2010, 11, 6, 23, 30), Utc(2010, 11, 7, 3, 0), Utc(2010, 11, 7, 3, 30),
         Utc(2010, 11, 7, 2, 30), Wall(2010, 11, 6, 23, 30)},
    };
    for (const auto& c : cases) {
        const TTestZone zone(c.Zone);
        const TTimeZone rules;
        const std::string what = std::string(c.Zone) + " " + std::to_string(c.Local.time_since_epoch().count());
        EXPECT_EQ(rules.Read(c.Local, c.After), c.Read) << what;
        EXPECT_EQ(rules.FirstAt(c.Local), c.FirstAt) << what;
        EXPECT_EQ(rules.Local(c.FirstAt), c.Shown) << what;
    }
}
