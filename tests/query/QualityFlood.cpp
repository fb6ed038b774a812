// quality_flood KEY COUNT: one asker sends COUNT queries for KEY in a burst,
// then waits for the answers until COUNT have come or none has for 30 s.
// Prints "answered N in MS ms" (from the first query out to the last answer
// in); exits 0 when every query was answered.
#include "monitor/QualityQuery.h"
#include "platform/qt/BusSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: quality_flood KEY COUNT\n", stderr);
        return 2;
    }
    QCoreApplication application(argc, argv);
    const auto key = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const int count = std::atoi(argv[2]);

    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(30000);
    QObject::connect(&silence, &QTimer::timeout, &application, &QCoreApplication::quit);
    QElapsedTimer elapsed;
    qint64 last = 0;
    int answered = 0;
    TBusSignals bus(QualityQuery::Path, QualityQuery::Interface);
    const bool listening = bus.Listen(QualityQuery::QualityReplyMsg, QualityQuery::ReplySignature,
                                      [&](const QVariantList&, const QString&) {
                                          last = elapsed.nsecsElapsed();
                                          if (++answered == count) application.quit();
                                          silence.start();
                                      });
    if (!listening) {
        std::fprintf(stderr, "quality_flood: %s\n", qPrintable(bus.Error()));
        return 1;
    }
    elapsed.start();
    for (int i = 0; i < count; ++i) bus.Broadcast(QualityQuery::GetQualityMsg, {key, bus.UniqueName()});
    silence.start();
    application.exec();
    std::printf("answered %d in %.2f ms\n", answered, static_cast<double>(last) / 1e6);
    return answered == count ? 0 : 1;
}
