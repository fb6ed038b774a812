// quality_flood KEY COUNT: one asker sends COUNT queries for KEY in a burst,
// then waits for the answers until COUNT have come or none has for 30 s.
// Prints "answered N in MS ms" (from the first query out to the last answer
// in); exits 0 when every query was answered.
//
// quality_flood --for SECONDS KEY: one asker floods, sending queries for KEY
// as fast as the bus takes them for SECONDS, then listens one second more.
// Prints "sent N, answered M"; exits 0.
#include "monitor/QualityQuery.h"
#include "platform/qt/BusSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sends for the given time in rounds: each round's queries, then a call that
// the bus answers only once it has taken them, so that the asker goes no
// faster than the bus and nothing piles up in the asker itself.
long long Flood(TBusSignals& bus, uint32_t key, int seconds)
{
    constexpr int Round = 200;
    const QDBusMessage ping = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus.Peer", "Ping");
    QDBusConnection connection = QDBusConnection::sessionBus();
    long long sent = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < seconds * 1000LL) {
        for (int i = 0; i < Round; ++i) bus.Broadcast(QualityQuery::GetQualityMsg, {key, QString()});
        sent += Round;
        connection.call(ping);
        QCoreApplication::processEvents();
    }
    return sent;
}

} // namespace

int main(int argc, char** argv)
{
    const bool timed = argc == 4 && std::strcmp(argv[1], "--for") == 0;
    if (argc != 3 && !timed) {
        std::fputs("usage: quality_flood KEY COUNT | quality_flood --for SECONDS KEY\n", stderr);
        return 2;
    }
    QCoreApplication application(argc, argv);
    const auto key = static_cast<uint32_t>(std::strtoul(argv[timed ? 3 : 1], nullptr, 10));
    const int count = std::atoi(argv[2]);

    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(timed ? 1000 : 30000);
    QObject::connect(&silence, &QTimer::timeout, &application, &QCoreApplication::quit);
    QElapsedTimer elapsed;
    qint64 last = 0;
    long long answered = 0;
    TBusSignals bus(QualityQuery::Path, QualityQuery::Interface);
    const bool listening = bus.Listen(QualityQuery::QualityReplyMsg, QualityQuery::ReplySignature,
                                      [&](const QVariantList&, const QString&) {
                                          last = elapsed.nsecsElapsed();
                                          if (++answered == count && !timed) application.quit();
                                          if (!timed) silence.start();
                                      });
    if (!listening) {
        std::fprintf(stderr, "quality_flood: %s\n", qPrintable(bus.Error()));
        return 1;
    }
    elapsed.start();
    if (timed) {
        const long long sent = Flood(bus, key, count);
        silence.start();
        application.exec();
        std::printf("sent %lld, answered %lld\n", sent, answered);
        return 0;
    }
    for (int i = 0; i < count; ++i) bus.Broadcast(QualityQuery::GetQualityMsg, {key, bus.UniqueName()});
    silence.start();
    application.exec();
    std::printf("answered %lld in %.2f ms\n", answered, static_cast<double>(last) / 1e6);
    return answered == count ? 0 : 1;
}
