#include "QualityBus.h"

#include <QDBusError>

using namespace QualityBus;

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

TQualityListener::TQualityListener(std::function<void(const TQualityQuery&)> onQuery) : FOnQuery(std::move(onQuery))
{
}

void TQualityListener::Register(const QString& getQualityMsg, const QString& qualityReplyMsg)
{
    FBus = QDBusConnection::sessionBus();
    FQualityReplyMsg = qualityReplyMsg;
    // Broadcast queries come through this match; queries sent to this monitor's
    // own name reach it anyway, and both meet the same hook.
    if (FBus.isConnected()) FBus.connect(QString(), Path, Interface, getQualityMsg, this, SLOT(Receive(QDBusMessage)));
}

void TQualityListener::Receive(const QDBusMessage& message)
{
    if (message.signature() != "us") return;
    const QVariantList arguments = message.arguments();
    QString replyTo = arguments[1].toString();
    if (replyTo.isEmpty()) replyTo = message.service();
    FOnQuery({arguments[0].toUInt(), replyTo});
}

void TQualityListener::Reply(const QString& to, int32_t quality, int32_t time)
{
    if (!IsBusName(to)) return;
    QDBusMessage reply = QDBusMessage::createTargetedSignal(to, Path, Interface, FQualityReplyMsg);
    reply << quality << time;
    FBus.send(reply);
}

TQualityAsker::TQualityAsker(std::function<void(int32_t, int32_t)> onReply)
    : FOnReply(std::move(onReply)), FBus(QDBusConnection::sessionBus())
{
    // Replies are sent to this asker alone; the hook must be in place before
    // the first query goes out.
    FConnected = FBus.isConnected() &&
                 FBus.connect(QString(), Path, Interface, QualityReplyMsg, this, SLOT(Receive(QDBusMessage)));
}

QString TQualityAsker::Error() const
{
    const QDBusError error = FBus.lastError();
    return error.isValid() ? error.message() : QStringLiteral("cannot listen on the session bus");
}

void TQualityAsker::Ask(uint32_t key)
{
    QDBusMessage query = QDBusMessage::createSignal(Path, Interface, GetQualityMsg);
    query << key << FBus.baseService();
    FBus.send(query);
}

void TQualityAsker::Receive(const QDBusMessage& message)
{
    if (message.signature() != "ii") return;
    const QVariantList arguments = message.arguments();
    FOnReply(arguments[0].toInt(), arguments[1].toInt());
}
