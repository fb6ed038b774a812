#include "journal/TJournal.h"

#include "platform/DateTime.h"
#include "tests/journal/JournalFiles.h"

#include <cstdlib>

using Journal = TJournalFolder;

namespace {

const double Moment = EncodeDateTime({2024, 3, 5, 7, 8, 9, 640});

} // namespace

TEST_F(Journal, WritesEachEntryInItsExactBytes)
{
    TJournal journal(FPath, ":");
    journal.StartEntry(Moment, "Шлюз");
    journal.StatisticsEntry(Moment, "Шлюз", 60, 1, 1234, -7);
    journal.LostEntry(Moment, "Шлюз");
    journal.RestoredEntry(Moment, "Шлюз");
    journal.StopEntry(Moment, "Шлюз");

    EXPECT_EQ(Contents(),
              "05.03.2024  07:08:09 - \xD8\xEB\xFE\xE7, "
              "\xED\xE0\xF7\xE0\xEB\xEE \xEA\xEE\xED\xF2\xF0\xEE\xEB\xFF \xF1\xE2\xFF\xE7\xE8\r\n\r\n"
              "05.03.2024  07:08:09 - \xD8\xEB\xFE\xE7, "
              "\xF1\xF2\xE0\xF2\xE8\xF1\xF2\xE8\xEA\xE0 \xE7\xE0 \xEF\xEE\xF1\xEB\xE5\xE4\xED\xE8\xE5 60 "
              "\xEC\xE8\xED\xF3\xF2:\r\n"
              "                       \xEC\xE8\xED\xE8\xEC\xF3\xEC = 1, "
              "\xEC\xE0\xEA\xF1\xE8\xEC\xF3\xEC = 1234, \xF1\xF0\xE5\xE4\xED\xE5\xE5 = -7\r\n\r\n"
              "05.03.2024  07:08:09 - \xD8\xEB\xFE\xE7, "
              "\xF1\xE2\xFF\xE7\xFC \xEF\xF0\xE5\xF0\xE2\xE0\xEB\xE0\xF1\xFC\r\n\r\n"
              "05.03.2024  07:08:09 - \xD8\xEB\xFE\xE7, "
              "\xF1\xE2\xFF\xE7\xFC \xE2\xEE\xF1\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xE0\r\n\r\n"
              "05.03.2024  07:08:09 - \xD8\xEB\xFE\xE7, "
              "\xE7\xE0\xE2\xE5\xF0\xF8\xE5\xED\xE8\xE5 \xEA\xEE\xED\xF2\xF0\xEE\xEB\xFF "
              "\xF1\xE2\xFF\xE7\xE8\r\n\r\n");
}

TEST_F(Journal, StampsEntriesWithTheLocalTimeAndSeparator)
{
    const struct {
        TDateTimeParts time;
        const char* separator;
        const char* stamp;
    } cases[] = {
        {{2000, 1, 1}, ":", "01.01.2000  00:00:00"},
        {{2024, 2, 29, 23, 59, 59, 999}, ":", "29.02.2024  23:59:59"},
        {{2024, 12, 31, 13, 5, 7}, ".", "31.12.2024  13.05.07"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(FPath);
        TJournal(FPath, c.separator).LostEntry(EncodeDateTime(c.time), "x");
        const std::string text = Contents();
        EXPECT_EQ(text.substr(0, text.find(" - ")), c.stamp);
    }
}

TEST_F(Journal, NamesThatAreEmptyOrOutsideTheCodePage)
{
    TJournal journal(FPath, ":");
    journal.LostEntry(Moment, "");
    journal.LostEntry(Moment, "Łódź");
    EXPECT_EQ(Contents(),
              "05.03.2024  07:08:09 - , \xF1\xE2\xFF\xE7\xFC \xEF\xF0\xE5\xF0\xE2\xE0\xEB\xE0\xF1\xFC\r\n\r\n"
              "05.03.2024  07:08:09 - ??d?, \xF1\xE2\xFF\xE7\xFC \xEF\xF0\xE5\xF0\xE2\xE0\xEB\xE0\xF1\xFC\r\n\r\n");
}

TEST(JournalTimeSeparator, ComesFromTheLocaleTimeFormat)
{
    const struct {
        const char* format;
        const char* separator;
    } cases[] = {
        {"%H:%M:%S", ":"},   {"%H.%M.%S", "."},    {"%I:%M:%S %p", ":"}, {"%k.%M", "."},
        {"%OH:%OM:%OS", ":"}, {"%-H.%M", "."},     {"%T", ":"},          {"%r", ":"},
        {"", ":"},           {"%Hh%Mm", ":"},      {"%H%M", ":"},        {"%H時%M分", ":"},
        {"%M.%S", ":"},      {"%H %% %M", ":"},
    };
    for (const auto& c : cases) EXPECT_EQ(TJournal::TimeSeparatorOf(c.format), c.separator) << c.format;

    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(TJournal::LocaleTimeSeparator(), ":");
}
