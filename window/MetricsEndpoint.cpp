#include "window/MetricsEndpoint.h"

#include "monitor/TLinkMetrics.h"
#include "platform/TIniFile.h"

#include <QFile>

#include <cstdio>
#include <stdexcept>

TMetricsEndpoint::TMetricsEndpoint(const QString& settingsFile, std::function<std::string()> page)
{
    // Read as the options file is, so that a FIFO or a device in the settings'
    // place holds nothing up.
    const std::string listen =
        TIniFile(QFile::encodeName(settingsFile).toStdString()).ReadString("Metrics", "Listen", "");
    if (listen.empty()) return;
    // An address that cannot be used costs the page, never the monitor.
    try {
        FServer = std::make_unique<THttpServer>(
            listen, THttpServer::TPage{"/metrics", TLinkMetrics::ContentType, std::move(page)});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tethermon: metrics not served: %s\n", error.what());
        FProblem = "Метрики недоступны: " + QString::fromUtf8(error.what());
    }
}
