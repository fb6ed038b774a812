#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>

// The signals of one D-Bus interface at one object path on the session bus:
// heard from any sender, and sent to every listener or to one bus name.
class TBusSignals final : public QObject {
    Q_OBJECT

public:
    // arguments as sent; sender: the bus name of whoever sent the signal.
    using THandler = std::function<void(const QVariantList& arguments, const QString& sender)>;

    // On the session bus's shared connection, or on the given one.
    TBusSignals(QString path, QString interface);
    TBusSignals(QString path, QString interface, QDBusConnection bus);

    // False, with the reason in Error(), when there is no session bus.
    bool Connected() const { return FBus.isConnected(); }
    QString Error() const;
    // This connection's own bus name, for peers to answer.
    QString UniqueName() const { return FBus.baseService(); }

    // Calls onSignal, on the thread this object lives on, for each signal
    // member that carries arguments of signature; others are ignored.
    bool Listen(const QString& member, const QString& signature, THandler onSignal);
    void Broadcast(const QString& member, const QVariantList& arguments);
    // Sends to one bus name. A peer that is gone, or a name that is no bus
    // name at all, makes the send fail quietly.
    void SendTo(const QString& to, const QString& member, const QVariantList& arguments);

private slots:
    void Receive(const QDBusMessage& message);

private:
    struct TListener {
        QString Signature;
        THandler OnSignal;
    };

    const QString FPath;
    const QString FInterface;
    QDBusConnection FBus;
    std::map<QString, TListener> FListeners;
};
