#include "platform/qt/BusSignals.h"

#include <QDBusError>

namespace {

// A bus name by the rules of D-Bus: Qt refuses, aloud, to send to anything else.
bool IsBusName(const QString& name)
{
    const bool unique = name.startsWith(':');
    const QStringList elements = name.mid(unique ? 1 : 0).split('.');
    if (name.size() > 255 || elements.size() < 2) return false;
    for (const QString& element : elements) {
        if (element.isEmpty() || (!unique && element[0] >= '0' && element[0] <= '9')) return false;
        for (const QChar c : element)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
                return false;
    }
    return true;
}

} // namespace

TBusSignals::TBusSignals(QString path, QString interface)
    : TBusSignals(std::move(path), std::move(interface), QDBusConnection::sessionBus())
{
}

TBusSignals::TBusSignals(QString path, QString interface, QDBusConnection bus)
    : FPath(std::move(path)), FInterface(std::move(interface)), FBus(std::move(bus))
{
}

QString TBusSignals::Error() const
{
    const QDBusError error = FBus.lastError();
    return error.isValid() ? error.message() : QStringLiteral("cannot listen on the session bus");
}

bool TBusSignals::Listen(const QString& member, const QString& signature, THandler onSignal)
{
    // Broadcast signals come through this match; signals sent to this
    // connection's own name reach it anyway, and both meet the same slot.
    if (!FBus.isConnected() ||
        !FBus.connect(QString(), FPath, FInterface, member, this, SLOT(Receive(QDBusMessage))))
        return false;
    FListeners[member] = {signature, std::move(onSignal)};
    return true;
}

void TBusSignals::Broadcast(const QString& member, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(FPath, FInterface, member);
    message.setArguments(arguments);
    FBus.send(message);
}

void TBusSignals::SendTo(const QString& to, const QString& member, const QVariantList& arguments)
{
    if (!IsBusName(to)) return;
    QDBusMessage message = QDBusMessage::createTargetedSignal(to, FPath, FInterface, member);
    message.setArguments(arguments);
    FBus.send(message);
}

void TBusSignals::Receive(const QDBusMessage& message)
{
    const auto listener = FListeners.find(message.member());
    if (listener == FListeners.end() || message.signature() != listener->second.Signature) return;
    listener->second.OnSignal(message.arguments(), message.service());
}
