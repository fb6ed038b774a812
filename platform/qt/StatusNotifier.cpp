#include "platform/qt/StatusNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// A watcher that does not answer by then is taken to have no host: the window
// must not wait on it.
constexpr int AnswerTimeOutMs = 500;

} // namespace

// The watcher's property, which Qt's tray also asks, so that the two answers agree.
bool StatusNotifierHostRegistered()
{
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // No watcher is started for the question.
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, AnswerTimeOutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}
