#pragma once

#include <QObject>
#include <QString>

#include <deque>

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Nothing here waits:
// each notification goes out as asynchronous calls, one notification after
// the other, and one that no service takes (no session bus, no service, a
// service that does not answer in time) is dropped without a word.
class TDesktopNotifier final : public QObject {
public:
    enum class TUrgency : uchar { Low = 0, Normal = 1, Critical = 2 };

    // appName: the application's name as the desktop shows it; appId: its
    // desktop entry's name without ".desktop", which is also its icon's name.
    TDesktopNotifier(QString appName, QString appId);

    // replacing: shown in place of the notification that this object showed
    // last, where the desktop still has it.
    void Show(const QString& summary, const QString& body, TUrgency urgency, bool replacing);

private:
    struct TNotification {
        QString Summary;
        QString Body;
        TUrgency Urgency;
        bool Replacing;
    };

    void ShowNext();
    void Notify(const TNotification& notification, bool markup);
    void Finished();

    const QString FAppName;
    const QString FAppId;
    // One at a time, so that a replacing notification knows the id of the one it replaces.
    std::deque<TNotification> FWaiting;
    bool FBusy = false;
    uint FLastId = 0;
};
