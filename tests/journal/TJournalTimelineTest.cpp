#include "journal/TAvailability.h"
#include "journal/TJournalTimeline.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono;
using Kind = TJournalEntry::TKind;
using End = TOutage::TEnd;

namespace {

const local_seconds Origin = local_days{2024y / 3 / 5} + hours{6};

TJournalEntry E(int64_t at, Kind kind, const char* name = "gw", int64_t minutes = 0)
{
    TJournalEntry entry;
    entry.Kind = kind;
    entry.Time = Origin + seconds{at};
    entry.Name = name;
    entry.Minutes = minutes;
    return entry;
}

struct TExpected {
    const char* Name;
    int64_t Start, Finish;
    TOutage::TEnd How;
};

struct TSpan {
    const char* Name;
    int64_t From, To;
};

} // namespace

// The shapes a real journal takes, each with the outages and monitored time it tells of.
TEST(JournalTimeline, ReadsTheShapesOfARealJournal)
{
    const struct {
        const char* What;
        std::vector<TJournalEntry> Entries;
        std::vector<TExpected> Outages;
        std::vector<TSpan> Monitored;
    } cases[] = {
        {"a loss and a restoration, statistics first",
         {E(0, Kind::Start), E(60, Kind::Statistics, "gw", 1), E(60, Kind::Lost), E(120, Kind::Restored),
          E(200, Kind::Stop)},
         {{"gw", 60, 120, End::Restored}},
         {{"gw", 0, 200}}},
        {"a first check without a reply writes no loss, only the restoration",
         {E(0, Kind::Start), E(100, Kind::Restored), E(200, Kind::Stop)},
         {{"gw", 0, 100, End::Restored}},
         {{"gw", 0, 200}}},
        {"a stop while the link is down, then a start that finds it down still",
         {E(0, Kind::Start), E(50, Kind::Lost), E(80, Kind::Stop), E(1000, Kind::Start), E(1010, Kind::Restored),
          E(1100, Kind::Stop)},
         {{"gw", 50, 80, End::Stopped}, {"gw", 1000, 1010, End::Restored}},
         {{"gw", 0, 80}, {"gw", 1000, 1100}}},
        {"the program started again without a stop",
         {E(0, Kind::Start), E(50, Kind::Lost), E(500, Kind::Start), E(600, Kind::Stop)},
         {{"gw", 50, 500, End::Restarted}},
         {{"gw", 0, 500}, {"gw", 500, 600}}},
        {"down at the end of the journal: open until the present",
         {E(0, Kind::Start), E(50, Kind::Lost)},
         {{"gw", 50, 1000, End::Open}},
         {{"gw", 0, 1000}}},
        {"two monitors in one journal",
         {E(0, Kind::Start, "a"), E(10, Kind::Start, "b"), E(20, Kind::Lost, "a"), E(30, Kind::Lost, "b"),
          E(40, Kind::Restored, "a"), E(50, Kind::Stop, "b"), E(60, Kind::Stop, "a")},
         {{"a", 20, 40, End::Restored}, {"b", 30, 50, End::Stopped}},
         {{"b", 10, 50}, {"a", 0, 60}}},
        {"statistics while down: replies came back at the period's start",
         {E(0, Kind::Start), E(60, Kind::Lost), E(3660, Kind::Statistics, "gw", 30), E(3700, Kind::Stop)},
         {{"gw", 60, 1860, End::Restored}},
         {{"gw", 0, 3700}}},
        {"the journal switched on while the link was down",
         {E(100, Kind::Restored), E(150, Kind::Lost), E(200, Kind::Restored), E(300, Kind::Stop)},
         {{"gw", 150, 200, End::Restored}},
         {{"gw", 100, 300}}},
        {"the journal switched on during a period of replies",
         {E(3600, Kind::Statistics, "gw", 60), E(4000, Kind::Stop)},
         {},
         {{"gw", 0, 4000}}},
        {"a loss not written: the outage began after the last entry",
         {E(0, Kind::Start), E(3600, Kind::Statistics, "gw", 60), E(4000, Kind::Restored), E(4100, Kind::Stop)},
         {{"gw", 3600, 4000, End::Restored}},
         {{"gw", 0, 4100}}},
        {"two losses in a row make one outage",
         {E(0, Kind::Start), E(10, Kind::Lost), E(20, Kind::Lost), E(30, Kind::Restored), E(40, Kind::Stop)},
         {{"gw", 10, 30, End::Restored}},
         {{"gw", 0, 40}}},
        {"a wall clock set back",
         {E(100, Kind::Start), E(90, Kind::Lost), E(80, Kind::Restored), E(70, Kind::Stop)},
         {{"gw", 90, 90, End::Restored}},
         {{"gw", 100, 100}}},
        {"a stop alone", {E(10, Kind::Stop)}, {}, {}},
    };
    for (const auto& c : cases) {
        const TJournalTimeline timeline(c.Entries, Origin + seconds{1000});
        ASSERT_EQ(timeline.Outages().size(), c.Outages.size()) << c.What;
        for (size_t i = 0; i < c.Outages.size(); ++i) {
            const TOutage& o = timeline.Outages()[i];
            EXPECT_EQ(o.Name, c.Outages[i].Name) << c.What;
            EXPECT_EQ(o.Start, Origin + seconds{c.Outages[i].Start}) << c.What;
            EXPECT_EQ(o.End, Origin + seconds{c.Outages[i].Finish}) << c.What;
            EXPECT_EQ(o.How, c.Outages[i].How) << c.What;
        }
        ASSERT_EQ(timeline.Monitored().size(), c.Monitored.size()) << c.What;
        for (size_t i = 0; i < c.Monitored.size(); ++i) {
            const TMonitoredSpan& s = timeline.Monitored()[i];
            EXPECT_EQ(s.Name, c.Monitored[i].Name) << c.What;
            EXPECT_EQ(s.From, Origin + seconds{c.Monitored[i].From}) << c.What;
            EXPECT_EQ(s.To, Origin + seconds{c.Monitored[i].To}) << c.What;
        }
    }
}

TEST(JournalTimeline, AnOpenRunEndsAtItsLastEntryWhenThatIsAfterThePresent)
{
    const TJournalTimeline timeline({E(0, Kind::Start), E(50, Kind::Lost)}, Origin + seconds{20});
    ASSERT_EQ(timeline.Outages().size(), 1u);
    EXPECT_EQ(timeline.Outages()[0].End, Origin + seconds{50});
    EXPECT_EQ(timeline.Monitored()[0].To, Origin + seconds{50});
}

// Monitored from 22:00 on the first day to 02:00 on the third, down from
// 23:30 to 00:30 across the first midnight and for ten minutes on the third day.
TEST(Availability, SplitsRunsAndOutagesAtMidnightWithinThePeriod)
{
    const int64_t h = 3600;
    const TJournalTimeline timeline({E(16 * h, Kind::Start), E(17 * h + 1800, Kind::Lost),
                                     E(18 * h + 1800, Kind::Restored), E(44 * h, Kind::Lost),
                                     E(44 * h + 600, Kind::Restored), E(44 * h + 3600, Kind::Stop)},
                                    Origin);
    const local_days first = floor<days>(Origin);
    const struct {
        local_seconds From, To;
        std::vector<std::pair<int, std::pair<int64_t, int64_t>>> Days; // day, monitored, down
        int64_t Monitored, Down;
    } cases[] = {
        {local_seconds::min(), local_seconds::max(),
         {{0, {2 * h, 1800}}, {1, {24 * h, 1800}}, {2, {3 * h, 600}}}, 29 * h, 4200},
        {first + days{1}, local_seconds::max(), {{1, {24 * h, 1800}}, {2, {3 * h, 600}}}, 27 * h, 2400},
        {first + hours{23}, first + days{1} + hours{1}, {{0, {h, 1800}}, {1, {h, 1800}}}, 2 * h, 3600},
        {first + days{3}, local_seconds::max(), {}, 0, 0},
    };
    for (const auto& c : cases) {
        const TAvailability availability(timeline, c.From, c.To);
        ASSERT_EQ(availability.Days().size(), c.Days.size());
        for (size_t i = 0; i < c.Days.size(); ++i) {
            const TDownTime& d = availability.Days()[i];
            EXPECT_EQ(d.Day, first + days{c.Days[i].first}) << i;
            EXPECT_EQ(d.Name, "gw");
            EXPECT_EQ(d.Monitored.count(), c.Days[i].second.first) << i;
            EXPECT_EQ(d.Down.count(), c.Days[i].second.second) << i;
        }
        if (c.Days.empty()) {
            EXPECT_TRUE(availability.Totals().empty());
            continue;
        }
        ASSERT_EQ(availability.Totals().size(), 1u);
        EXPECT_EQ(availability.Totals()[0].Monitored.count(), c.Monitored);
        EXPECT_EQ(availability.Totals()[0].Down.count(), c.Down);
    }
    EXPECT_DOUBLE_EQ((TDownTime{"gw", {}, seconds{1000}, seconds{1}}).Availability(), 99.9);
    EXPECT_DOUBLE_EQ((TDownTime{"gw", {}, seconds{0}, seconds{0}}).Availability(), 0.0);
}
