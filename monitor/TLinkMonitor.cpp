#include "monitor/TLinkMonitor.h"

#include <charconv>
#include <cmath>

TLinkMonitor::TLinkMonitor(const TClock& clock, TMonitorWindow& window, TJournal& journal,
                           TTickInputs inputs, TOptions options)
    : FClock(clock), FWindow(window), FJournal(journal), FInputs(std::move(inputs)),
      FOptions(std::move(options))
{
    // Room for the longest caption, so that no tick allocates.
    FCaption.reserve(FOptions.DisplayName.size() + 64);
}

void TLinkMonitor::TimerTimer()
{
    // The alert mail lets window messages through while it waits on the
    // server; a tick arriving meanwhile is skipped, so that one change of
    // the link yields at most one alert.
    if (FInTick) return;
    FInTick = true;
    struct TLeave {
        bool& InTick;
        ~TLeave() { InTick = false; }
    } leave{FInTick};

    const int32_t t = FInputs.GetPingTime();
    const int32_t c = Classify(t);

    if ((c == -1) != (FQuality == -1)) {
        FWindow.LinkChanged(c != -1, t);
        if (FInputs.SendMail()) FWindow.SendAlert(c != -1);
    }

    if (c == -1 && FQuality > 0) {
        WriteStatistics();
        if (FInputs.Logging()) FJournal.LostEntry(FClock.Now(), FOptions.DisplayName);
    } else if (c != -1 && FQuality == -1) {
        if (FInputs.Logging()) FJournal.RestoredEntry(FClock.Now(), FOptions.DisplayName);
        FStatistics.StatStart = FClock.Now();
    }
    FQuality = c;

    // Compared in whole milliseconds: exactly one hour does not yet close the
    // period, however the two times happen to round as fractions of a day.
    if (std::llround((FClock.Now() - FStatistics.StatStart) * MSecsPerDay) > MSecsPerHour)
        WriteStatistics();

    if (t == -1) {
        if (!FTrayShowsDown) ShowTrayDown();
    } else {
        if (FTrayShowsDown) ShowTrayUp();
    }
    SetCaption(t);
    if (t != -1) CountReply(t);

    FHistory.Append(t);
    FWindow.RedrawGraph();
}

void TLinkMonitor::WriteStatistics()
{
    const double now = FClock.Now();
    TStatistics& s = FStatistics;
    if (s.StatCount > 0 && FInputs.Logging()) {
        // Extended precision, rounded to the nearest, a half to the even one.
        const long double minutes = (static_cast<long double>(now) - s.StatStart) * 24 * 60;
        const long double average = static_cast<long double>(s.StatSum) / s.StatCount;
        FJournal.StatisticsEntry(now, FOptions.DisplayName, std::llrint(minutes), s.StatMin, s.StatMax,
                                 std::llrint(average));
    }
    s.StatCount = 0;
    s.StatSum = 0;
    s.StatStart = now;
}

void TLinkMonitor::ShowTrayDown()
{
    FWindow.ShowTrayPicture(1);
    FTrayShowsDown = true;
}

void TLinkMonitor::ShowTrayUp()
{
    FWindow.ShowTrayPicture(0);
    FTrayShowsDown = false;
}

int32_t TLinkMonitor::Classify(int32_t t) const
{
    if (t == -1) return -1;
    if (t < FOptions.GoodLimit) return 1;
    if (t < FOptions.BadLimit) return 2;
    return 3;
}

void TLinkMonitor::SetCaption(int32_t t)
{
    FCaption = FOptions.DisplayName;
    if (t == -1) {
        FCaption += " - канал недоступен";
    } else {
        char digits[16];
        FCaption += " - ";
        FCaption.append(digits, std::to_chars(digits, digits + sizeof digits, t).ptr);
        FCaption += " мс";
    }
    FWindow.SetCaption(FCaption);
}

void TLinkMonitor::CountReply(int32_t t)
{
    TStatistics& s = FStatistics;
    if (t < s.StatMin || s.StatCount == 0) s.StatMin = t;
    if (t > s.StatMax || s.StatCount == 0) s.StatMax = t;
    s.StatSum += static_cast<uint32_t>(t);
    ++s.StatCount;
}
