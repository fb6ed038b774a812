#include "journal/TJournal.h"
#include "journal/TJournalReader.h"

#include "platform/DateTime.h"
#include "tests/journal/JournalFiles.h"
#include "tests/journal/TestZone.h"
#include "tests/support/JournalText.h"

#include <sys/stat.h>

#include <vector>

using namespace std::chrono;
using JournalReader = TJournalFolder;
using Kind = TJournalEntry::TKind;

namespace {

struct TReadEntry {
    Kind What;
    TMoment Time;
    const char* Name;
    int64_t Minutes = 0, Minimum = 0, Maximum = 0, Average = 0;
};

void ExpectEntries(const TJournalReader& reader, const std::vector<TReadEntry>& expected, const std::string& what)
{
    ASSERT_EQ(reader.Entries().size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const TJournalEntry& e = reader.Entries()[i];
        EXPECT_EQ(e.Kind, expected[i].What) << what << " " << i;
        EXPECT_EQ(e.Time, expected[i].Time) << what << " " << i;
        EXPECT_EQ(e.Name, expected[i].Name) << what << " " << i;
        EXPECT_EQ(e.Minutes, expected[i].Minutes) << what << " " << i;
        EXPECT_EQ(e.Minimum, expected[i].Minimum) << what << " " << i;
        EXPECT_EQ(e.Maximum, expected[i].Maximum) << what << " " << i;
        EXPECT_EQ(e.Average, expected[i].Average) << what << " " << i;
    }
}

const std::string Lost = "05.03.2024  07:08:09 - gw, связь прервалась";
const std::string Restored = "05.03.2024  07:09:10 - gw, связь восстановлена";

} // namespace

// Whatever TJournal writes comes back entry for entry, whatever the name
// holds and whichever time separator the locale chose.
TEST_F(JournalReader, ReadsBackWhatTheJournalWrites)
{
    const TTestZone berlin("Europe/Berlin");
    const double moment = EncodeDateTime({2024, 2, 29, 23, 59, 58, 400});
    const TMoment time = Utc(2024, 2, 29, 22, 59, 58);
    for (const char* separator : {":", "."}) {
        std::filesystem::remove(FPath);
        TJournal journal(FPath, separator);
        journal.StartEntry(moment, "Шлюз - офис, этаж 2");
        journal.StatisticsEntry(moment, "Шлюз - офис, этаж 2", 60, 1, 1234, -7);
        journal.StatisticsEntry(moment, "x, статистика за последние 5 минут:", 0, 0, 0, 0);
        journal.LostEntry(moment, "");
        journal.RestoredEntry(moment, "127.0.0.2");
        journal.StopEntry(moment, "Łódź");

        TJournalReader reader;
        ASSERT_EQ(reader.ReadFile(FPath), "");
        EXPECT_EQ(reader.SkippedLines(), 0u) << separator;
        ExpectEntries(reader,
                      {
                          {Kind::Start, time, "Шлюз - офис, этаж 2"},
                          {Kind::Statistics, time, "Шлюз - офис, этаж 2", 60, 1, 1234, -7},
                          {Kind::Statistics, time, "x, статистика за последние 5 минут:"},
                          {Kind::Lost, time, ""},
                          {Kind::Restored, time, "127.0.0.2"},
                          {Kind::Stop, time, "??d?"},
                      },
                      separator);
    }
}

// Each damaged line sits between two good entries; the entries survive and
// the damaged lines are counted by number.
TEST(JournalReaderLines, SkipsAndCountsWhatIsNoEntry)
{
    const struct {
        std::vector<std::string> Lines;
        std::vector<size_t> Skipped; // numbers within Lines, from 1
    } cases[] = {
        {{"some other program's line"}, {1}},
        {{"05.03.2024  07:0"}, {1}},
        {{"05.03.2024  07:08:09 - gw, связь"}, {1}},
        {{"05.03.2024  07:08:09 - gw, связь прервалась и снова"}, {1}},
        {{"30.02.2024  07:08:09 - gw, связь прервалась"}, {1}},
        {{"05.13.2024  07:08:09 - gw, связь прервалась"}, {1}},
        {{"05.03.2024  24:00:00 - gw, связь прервалась"}, {1}},
        {{"05.03.2024  07:60:00 - gw, связь прервалась"}, {1}},
        {{"05.03.2024  07:08.09 - gw, связь прервалась"}, {1}},
        {{"05.03.2024  07:08:09 -gw, связь прервалась"}, {1}},
        {{"05.03.2024 07:08:09  - gw, связь прервалась"}, {1}},
        {{"5.3.2024  07:08:09 - gw, связь прервалась"}, {1}},
        {{"05.03.2024  07a08a09 - gw, связь прервалась"}, {1}},
        {{"05.03.2024  07 08 09 - gw, связь прервалась"}, {1}},
        {{std::string("05.03.2024  07:08:09 - g\0w, связь", 34) + "\r прервалась"}, {1}},
        // A statistics entry without its figures, and figures without their first line.
        {{"05.03.2024  07:08:09 - gw, статистика за последние 60 минут:", "foreign"}, {1, 2}},
        {{"05.03.2024  07:08:09 - gw, статистика за последние 60 минут:", ""}, {1}},
        {{"                       минимум = 1, максимум = 2, среднее = 3"}, {1}},
        {{"05.03.2024  07:08:09 - gw, статистика за последние x минут:",
          "                       минимум = 1, максимум = 2, среднее = 3"},
         {1, 2}},
        {{"05.03.2024  07:08:09 - gw, статистика за последние 60 минут:",
          "                       минимум = 1, максимум = 2, среднее = 3.5"},
         {1, 2}},
        {{"05.03.2024  07:08:09 - gw, статистика за последние 60 минут:",
          "минимум = 1, максимум = 2, среднее = 3"},
         {1, 2}},
        {{"05.03.2024  07:08:09 - gw, статистика за последние 99999999999999999999 минут:",
          "                       минимум = 1, максимум = 2, среднее = 3"},
         {1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines{Lost, ""};
        lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
        lines.insert(lines.end(), {"", Restored, ""});
        TJournalReader reader;
        reader.Read(Cp1251Lines(lines));
        const std::string shown = testing::PrintToString(c.Lines);
        ASSERT_EQ(reader.Entries().size(), 2u) << shown;
        EXPECT_EQ(reader.Entries()[0].Kind, Kind::Lost) << shown;
        EXPECT_EQ(reader.Entries()[1].Kind, Kind::Restored) << shown;
        std::vector<size_t> skipped;
        for (const size_t line : c.Skipped) skipped.push_back(line + 2);
        EXPECT_EQ(reader.Skipped(), skipped) << shown;
    }
}

TEST(JournalReaderLines, TakesBareLineFeedsAndAMissingLastLineEnd)
{
    const TTestZone berlin("Europe/Berlin");
    const std::string lf = Cp1251Lines({Lost, "", Restored, ""}, "\n");
    for (const std::string& bytes : {lf, lf.substr(0, lf.size() - 2)}) {
        TJournalReader reader;
        reader.Read(bytes);
        EXPECT_EQ(reader.Entries().size(), 2u);
        EXPECT_EQ(reader.SkippedLines(), 0u);
        ASSERT_FALSE(reader.Entries().empty());
        EXPECT_EQ(reader.Entries()[0].Time, Utc(2024, 3, 5, 6, 8, 9));
    }
}

TEST(JournalReaderLines, TakesAnEntryAfterForeignTextOnItsLine)
{
    TJournalReader reader;
    reader.Read("no line end here" + Cp1251Lines({"05.03.2024  07:08:09 - gw, статистика за последние 60 минут:",
                                                  "                       минимум = 1, максимум = 2, среднее = 3", "",
                                                  "x" + Lost, "", "05.03.2024  99:99:99 - " + Restored}));
    ASSERT_EQ(reader.Entries().size(), 3u);
    EXPECT_EQ(reader.Entries()[0].Kind, Kind::Statistics);
    EXPECT_EQ(reader.Entries()[0].Name, "gw");
    EXPECT_EQ(reader.Entries()[0].Average, 3);
    EXPECT_EQ(reader.Entries()[1].Kind, Kind::Lost);
    EXPECT_EQ(reader.Entries()[1].Name, "gw");
    EXPECT_EQ(reader.Entries()[2].Kind, Kind::Restored);
    EXPECT_EQ(reader.Skipped(), (std::vector<size_t>{1, 4, 6}));
}

// Whatever the pieces the bytes come in, the same entries and skipped lines:
// lines split across pieces, a CR apart from its LF, an entry after foreign
// text, and a foreign line too long to be kept whole, an entry at its end.
TEST(JournalReaderLines, ReadsTheSameInPiecesOfAnySize)
{
    const TTestZone berlin("Europe/Berlin");
    const std::string statistics = "05.03.2024  07:08:09 - gw, статистика за последние 60 минут:";
    const std::string longLine(3 * TJournalReader::MaxLineBytes, 'y');
    const std::string bytes =
        "no line end here" +
        Cp1251Lines({statistics, "                       минимум = 1, максимум = 2, среднее = 3", "", "x" + Lost, "",
                     "05.03.2024  99:99:99 - " + Restored, "garbage", "", Restored, ""}) +
        longLine + Cp1251Lines({Lost, ""}, "\n") + Cp1251Lines({statistics}, "");
    const TMoment lost = Utc(2024, 3, 5, 6, 8, 9), restored = Utc(2024, 3, 5, 6, 9, 10);
    const std::vector<TReadEntry> expected = {
        {Kind::Statistics, lost, "gw", 60, 1, 2, 3}, {Kind::Lost, lost, "gw"},   {Kind::Restored, restored, "gw"},
        // The last loss is stamped before the restoration above it.
        {Kind::Restored, restored, "gw"},           {Kind::Lost, restored, "gw"},
    };
    for (const size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{64}, size_t{4096},
                              TJournalReader::MaxLineBytes + 1, bytes.size()}) {
        TJournalReader reader;
        for (size_t at = 0; at < bytes.size(); at += size) reader.Feed(std::string_view(bytes).substr(at, size));
        reader.Finish();
        ExpectEntries(reader, expected, "pieces of " + std::to_string(size));
        EXPECT_EQ(reader.Skipped(), (std::vector<size_t>{1, 4, 6, 7, 11, 13})) << size;
        EXPECT_EQ(reader.SkippedLines(), 6u) << size;
        EXPECT_EQ(reader.SetBack(), (std::vector<size_t>{11})) << size;
    }
}

// Only the first skipped lines are named, so that a journal of foreign
// lines costs no memory for them; all are counted.
TEST(JournalReaderLines, CountsEverySkippedLineAndNamesTheFirst)
{
    TJournalReader reader;
    reader.Read(std::string(1000, '\n') + std::string(100'000, 'x') + "\r\n" +
                Cp1251Lines(std::vector<std::string>(24, "x")));
    EXPECT_EQ(reader.SkippedLines(), 25u);
    EXPECT_EQ(reader.Skipped(), (std::vector<size_t>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010}));
}

// The journal holds the writer's local time. An entry in the hour that the
// clocks pass twice takes the reading that keeps the entries in order; one
// in the hour they skip (not written by the program in this zone) too. Only
// an entry that neither reading keeps in order was written after the wall
// clock was set back, and is read at the moment of the entry above.
TEST(JournalReaderLines, ReadsLocalTimesByTheZoneKeepingTheEntriesInOrder)
{
    const TTestZone berlin("Europe/Berlin");
    const struct {
        const char* What;
        std::vector<std::pair<const char*, TMoment>> Entries; // the timestamp, the moment read
        size_t SetBack = 0;
    } cases[] = {
        {"an outage across the change in autumn, and a later entry in the hour that repeats",
         {{"25.10.2026  01:30:00", Utc(2026, 10, 24, 23, 30, 0)},
          {"25.10.2026  02:59:40", Utc(2026, 10, 25, 0, 59, 40)},
          {"25.10.2026  02:00:30", Utc(2026, 10, 25, 1, 0, 30)},
          {"25.10.2026  02:10:00", Utc(2026, 10, 25, 1, 10, 0)},
          {"25.10.2026  03:00:00", Utc(2026, 10, 25, 2, 0, 0)}}},
        {"entries in the hour that repeats, nothing before them: the first reading",
         {{"25.10.2026  02:10:00", Utc(2026, 10, 25, 0, 10, 0)}, {"25.10.2026  02:20:00", Utc(2026, 10, 25, 0, 20, 0)}}},
        {"a wall clock set back into the hour that repeats: neither reading in order, at the entry above",
         {{"25.10.2026  03:30:00", Utc(2026, 10, 25, 2, 30, 0)}, {"25.10.2026  02:30:00", Utc(2026, 10, 25, 2, 30, 0)}},
         1},
        {"a wall clock set back by an hour on the day of the change, before the hour that repeats",
         {{"25.10.2026  01:30:00", Utc(2026, 10, 24, 23, 30, 0)},
          {"25.10.2026  00:30:00", Utc(2026, 10, 24, 23, 30, 0)}},
         1},
        {"an outage across the change in spring",
         {{"29.03.2026  01:59:40", Utc(2026, 3, 29, 0, 59, 40)}, {"29.03.2026  03:00:30", Utc(2026, 3, 29, 1, 0, 30)}}},
        {"a skipped time after an entry before the change: with the offset before it",
         {{"29.03.2026  01:50:00", Utc(2026, 3, 29, 0, 50, 0)}, {"29.03.2026  02:30:00", Utc(2026, 3, 29, 1, 30, 0)}}},
        {"a skipped time first: with the offset after it, which keeps the next entry after it",
         {{"29.03.2026  02:30:00", Utc(2026, 3, 29, 0, 30, 0)}, {"29.03.2026  03:10:00", Utc(2026, 3, 29, 1, 10, 0)}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        std::vector<TReadEntry> expected;
        for (const auto& [stamp, moment] : c.Entries) {
            lines.insert(lines.end(), {std::string(stamp) + " - gw, связь прервалась", ""});
            expected.push_back({Kind::Lost, moment, "gw"});
        }
        TJournalReader reader;
        reader.Read(Cp1251Lines(lines));
        ExpectEntries(reader, expected, c.What);
        EXPECT_EQ(reader.SetBackEntries(), c.SetBack) << c.What;
    }
}

// A wall clock set back an hour at 10:30: the entries stamped before the
// moment of the entry above, whatever their link, take no time since it; a
// statistics entry keeps its minutes. Each such entry is counted, and the
// first ten named by the line they begin on.
TEST(JournalReaderLines, ReadsAnEntryStampedBeforeTheEntryAboveAtItsMoment)
{
    const TTestZone berlin("Europe/Berlin");
    TJournalReader reader;
    reader.Read(Cp1251Lines({
        "05.07.2026  10:00:00 - gw, начало контроля связи", "",
        "05.07.2026  10:30:00 - gw, связь прервалась", "",
        "05.07.2026  09:31:00 - gw, связь восстановлена", "",
        "05.07.2026  09:45:00 - gw, статистика за последние 60 минут:",
        "                       минимум = 1, максимум = 2, среднее = 3", "",
        "garbage",
        "x05.07.2026  10:00:00 - other, связь прервалась", "",
        "05.07.2026  10:30:00 - gw, связь прервалась", "",
        "05.07.2026  10:40:00 - gw, связь восстановлена", "",
    }));
    const TMoment lost = Utc(2026, 7, 5, 8, 30, 0);
    ExpectEntries(reader,
                  {
                      {Kind::Start, Utc(2026, 7, 5, 8, 0, 0), "gw"},
                      {Kind::Lost, lost, "gw"},
                      {Kind::Restored, lost, "gw"},
                      {Kind::Statistics, lost, "gw", 60, 1, 2, 3},
                      {Kind::Lost, lost, "other"},
                      {Kind::Lost, lost, "gw"},
                      {Kind::Restored, Utc(2026, 7, 5, 8, 40, 0), "gw"},
                  },
                  "set back an hour");
    EXPECT_EQ(reader.SetBackEntries(), 3u);
    EXPECT_EQ(reader.SetBack(), (std::vector<size_t>{5, 7, 11}));
    EXPECT_EQ(reader.Skipped(), (std::vector<size_t>{10, 11}));

    std::vector<std::string> lines;
    for (int second = 59; second >= 0; second -= 5)
        lines.insert(lines.end(), {"05.07.2026  10:00:" + std::string(second < 10 ? "0" : "") +
                                       std::to_string(second) + " - gw, связь прервалась",
                                   ""});
    TJournalReader backwards;
    backwards.Read(Cp1251Lines(lines));
    EXPECT_EQ(backwards.SetBackEntries(), 11u);
    EXPECT_EQ(backwards.SetBack(), (std::vector<size_t>{3, 5, 7, 9, 11, 13, 15, 17, 19, 21}));
    for (const TJournalEntry& entry : backwards.Entries()) EXPECT_EQ(entry.Time, Utc(2026, 7, 5, 8, 0, 59));
}

// A FIFO in the journal's place would hold the reader until a writer came.
TEST_F(JournalReader, ReportsAJournalThatCannotBeRead)
{
    ASSERT_EQ(mkfifo(FPath.c_str(), 0600), 0);
    TJournalReader reader;
    EXPECT_EQ(reader.ReadFile("/nonexistent/Ping.log"), "No such file or directory");
    EXPECT_EQ(reader.ReadFile("/"), "not a regular file");
    EXPECT_EQ(reader.ReadFile(FPath), "not a regular file");
}
