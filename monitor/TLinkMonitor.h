#pragma once

#include "journal/TJournal.h"
#include "monitor/LinkQuality.h"
#include "monitor/TClock.h"
#include "monitor/TLinkMetrics.h"
#include "monitor/THistory.h"
#include "monitor/TOptions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The two pictures of the tray icon.
enum class TTrayPicture { LinkUp = 0, LinkDown = 1 };

// What the tick asks of the window. It only shows; the tick decides.
class TMonitorWindow {
public:
    virtual void SetCaption(std::string_view caption) = 0;
    virtual void ShowTrayPicture(TTrayPicture picture) = 0;
    // The link was just lost, or restored with a reply of t ms; said at
    // every change, whether or not alerts are mailed, before SendAlert.
    virtual void LinkChanged(bool restored, int32_t t) = 0;
    // Mails the alert: true for the link restored, false for the link lost.
    virtual void SendAlert(bool restored) = 0;
    // History changed: draw the graph from History().Rows() and repaint it.
    virtual void RedrawGraph() = 0;

protected:
    ~TMonitorWindow() = default;
};

// What the tick reads, each at the moment of use.
struct TTickInputs {
    std::function<int32_t()> GetPingTime; // latest response time in ms, -1 for none
    std::function<bool()> SendMail;       // the check boxes of the settings page
    std::function<bool()> Logging;
};

// Response-time statistics of the current period; replies only.
struct TStatistics {
    int32_t StatMin = 0;
    int32_t StatMax = 0;
    uint32_t StatSum = 0;   // wraps modulo 2^32
    uint32_t StatCount = 0; // 0: StatMin and StatMax hold nothing of this period
    double StatStart = 0;   // 0 lies far in the past, so the first tick starts a period
};

// The once-a-second evaluation of the watched link: classifies the latest
// response time, mails and journals the loss and the restoration, keeps the
// hourly statistics and the history, and drives the tray icon and caption.
class TLinkMonitor {
public:
    TLinkMonitor(const TClock& clock, TMonitorWindow& window, TJournal& journal, TTickInputs inputs,
                 TOptions options);

    void TimerTimer();
    // Journals the period's statistics (when a reply was counted and Logging
    // is ticked) and starts a new period.
    void WriteStatistics();
    // Shows the link-down picture whatever the tray showed before.
    void ShowTrayDown();

    // Unknown before the first tick.
    TLinkQuality Quality() const { return FQuality; }
    bool TrayShowsDown() const { return FTrayShowsDown; }
    const TStatistics& Statistics() const { return FStatistics; }
    const THistory& History() const { return FHistory; }
    const TOptions& Options() const { return FOptions; }
    // Fed by the tick, and by the window with the alerts' outcomes.
    TLinkMetrics& Metrics() { return FMetrics; }
    const TLinkMetrics& Metrics() const { return FMetrics; }

private:
    TLinkQuality Classify(int32_t t) const;
    void ShowTrayUp();
    void SetCaption(int32_t t);
    void CountReply(int32_t t);

    const TClock& FClock;
    TMonitorWindow& FWindow;
    TJournal& FJournal;
    const TTickInputs FInputs;
    const TOptions FOptions;

    TLinkQuality FQuality = TLinkQuality::Unknown;
    bool FTrayShowsDown = false;
    TStatistics FStatistics;
    THistory FHistory;
    TLinkMetrics FMetrics;
    std::string FCaption;
    bool FInTick = false;
};
