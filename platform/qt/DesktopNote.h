#pragma once

#include <QObject>
#include <QString>

#include <functional>

// A short note for the user that never waits on the user: a notification
// through the desktop's notification service (org.freedesktop.Notifications
// on the session bus), which keeps showing it after the program has gone.

// Returns at once; onRefused runs later on this thread, or at once when
// there is no session bus, if no service took the note; never once context
// is gone.
void ShowDesktopNote(const QString& application, const QString& text, QObject* context,
                     std::function<void()> onRefused);
// Waits at most waitMs for the service to take the note; false when none did.
bool ShowDesktopNoteAndWait(const QString& application, const QString& text, int waitMs);
