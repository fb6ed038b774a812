#include "platform/qt/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
// A service that has not answered by then is taken to be absent.
constexpr int CallTimeOutMs = 5000;
// The service's own choice of how long a notification stays.
constexpr int ServerDefaultTimeout = -1;

QDBusMessage Call(const QString& method)
{
    return QDBusMessage::createMethodCall(Service, Path, Service, method);
}

// Calls onReply with the answer to call, or with the error that stands for none.
template <class T, class F>
void WhenAnswered(QObject* owner, const QDBusMessage& call, F&& onReply)
{
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, CallTimeOutMs), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [watcher, onReply = std::forward<F>(onReply)] {
                         watcher->deleteLater();
                         onReply(QDBusPendingReply<T>(*watcher));
                     });
}

} // namespace

TDesktopNotifier::TDesktopNotifier(QString appName, QString appId)
    : FAppName(std::move(appName)), FAppId(std::move(appId))
{
}

void TDesktopNotifier::Show(const QString& summary, const QString& body, TUrgency urgency, bool replacing)
{
    if (!QDBusConnection::sessionBus().isConnected()) return;
    FWaiting.push_back({summary, body, urgency, replacing});
    if (!FBusy) ShowNext();
}

void TDesktopNotifier::ShowNext()
{
    FBusy = !FWaiting.empty();
    if (!FBusy) return;
    // A service that reads markup in the body would take a "<" or "&" of the
    // text for markup; it gets the text escaped.
    WhenAnswered<QStringList>(this, Call(QStringLiteral("GetCapabilities")),
                              [this](const QDBusPendingReply<QStringList>& capabilities) {
                                  if (capabilities.isError())
                                      Finished();
                                  else
                                      Notify(FWaiting.front(), capabilities.value().contains("body-markup"));
                              });
}

void TDesktopNotifier::Notify(const TNotification& notification, bool markup)
{
    QDBusMessage call = Call(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notification.Urgency))},
                            {QStringLiteral("desktop-entry"), FAppId}};
    call << FAppName << (notification.Replacing ? FLastId : 0u) << FAppId << notification.Summary
         << (markup ? notification.Body.toHtmlEscaped() : notification.Body) << QStringList() << hints
         << ServerDefaultTimeout;
    WhenAnswered<uint>(this, call, [this](const QDBusPendingReply<uint>& id) {
        if (!id.isError()) FLastId = id.value();
        Finished();
    });
}

void TDesktopNotifier::Finished()
{
    FWaiting.pop_front();
    ShowNext();
}
