#include "bench/YearJournal.h"

#include "journal/TJournal.h"
#include "platform/DateTime.h"

#include <random>

size_t WriteYearJournal(const std::string& path, int days)
{
    TJournal journal(path, ":");
    std::mt19937 random(2024);
    const auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const double hour = 1.0 / 24, minute = hour / 60;
    const char* const name = "Шлюз офиса";
    double now = EncodeDateTime({2024, 1, 1, 0, 0, 5});
    size_t entries = 1;
    journal.StartEntry(now, name);
    for (int h = 0; h < days * 24; ++h) {
        const int low = uniform(3, 9);
        if (uniform(0, 71) == 0) {
            // An outage within this hour: the period closes at the loss.
            const int upFor = uniform(1, 50), downFor = uniform(1, 40);
            journal.StatisticsEntry(now + upFor * minute, name, upFor, low, low + uniform(0, 300), low + 3);
            journal.LostEntry(now + upFor * minute, name);
            journal.RestoredEntry(now + (upFor + downFor) * minute, name);
            entries += 3;
        }
        now += hour;
        journal.StatisticsEntry(now, name, 60, low, low + uniform(0, 120), low + uniform(1, 6));
        ++entries;
        if (h % (24 * 7) == 24 * 7 - 1) {
            journal.StopEntry(now, name);
            journal.StartEntry(now + minute, name);
            entries += 2;
        }
    }
    journal.StopEntry(now, name);
    return entries + 1;
}
