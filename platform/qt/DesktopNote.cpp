#include "platform/qt/DesktopNote.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

namespace {

// How long the service has to take a note that is not waited for.
constexpr int NoteTimeOutMs = 25'000;

QDBusMessage Notify(const QString& application, const QString& text)
{
    QDBusMessage message = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                          "org.freedesktop.Notifications", "Notify");
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    message.setArguments({application, 0u, QString(), application, text, QStringList(), QVariantMap(), -1});
    return message;
}

} // namespace

void ShowDesktopNote(const QString& application, const QString& text, QObject* context,
                     std::function<void()> onRefused)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        onRefused();
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(Notify(application, text), NoteTimeOutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [onRefused = std::move(onRefused)](QDBusPendingCallWatcher* call) {
        if (call->isError()) onRefused();
        call->deleteLater();
    });
}

bool ShowDesktopNoteAndWait(const QString& application, const QString& text, int waitMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.call(Notify(application, text), QDBus::Block, waitMs).type() == QDBusMessage::ReplyMessage;
}
