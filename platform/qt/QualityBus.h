#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

// The channel-quality query between programs of one desktop. A registered
// window message travels as a signal on the D-Bus session bus whose member is
// the registered name: the query (u key, s replyTo) is broadcast or sent to one
// monitor, and the reply (i quality, i time) goes to replyTo alone.
namespace QualityBus {
inline const QString Interface = QStringLiteral("org.tethermon.ChannelQuality");
inline const QString Path = QStringLiteral("/org/tethermon/ChannelQuality");
inline const QString GetQualityMsg = QStringLiteral("VOQ_PING_GetChannelQuality");
inline const QString QualityReplyMsg = QStringLiteral("VOQ_PING_ChannelQuality");
} // namespace QualityBus

// A query as it reaches the monitor's window.
struct TQualityQuery {
    uint32_t Key;    // the key of the address asked about, all 32 bits
    QString ReplyTo; // the bus name to answer: the asker's replyTo, else the asker itself
};

// The monitor's side: hears queries and sends replies.
class TQualityListener final : public QObject {
    Q_OBJECT

public:
    // onQuery runs on the thread that made the listener, for each query heard.
    explicit TQualityListener(std::function<void(const TQualityQuery&)> onQuery);

    // Starts hearing the query signal; without a session bus nothing is heard.
    void Register(const QString& getQualityMsg, const QString& qualityReplyMsg);
    // Sends the reply to one bus name. A peer that is gone, or a name that is
    // no bus name at all, makes the send fail quietly.
    void Reply(const QString& to, int32_t quality, int32_t time);

private slots:
    void Receive(const QDBusMessage& message);

private:
    const std::function<void(const TQualityQuery&)> FOnQuery;
    QDBusConnection FBus{QString()};
    QString FQualityReplyMsg;
};

// The asker's side: queries out, the answers addressed to it in.
class TQualityAsker final : public QObject {
    Q_OBJECT

public:
    // onReply runs on the thread that made the asker, for each answer.
    explicit TQualityAsker(std::function<void(int32_t quality, int32_t time)> onReply);

    // False, with the reason in Error(), when there is no session bus.
    bool Connected() const { return FConnected; }
    QString Error() const;
    // Broadcasts one query for key; every monitor watching an address with
    // that key answers this asker.
    void Ask(uint32_t key);

private slots:
    void Receive(const QDBusMessage& message);

private:
    const std::function<void(int32_t, int32_t)> FOnReply;
    QDBusConnection FBus;
    bool FConnected = false;
};
