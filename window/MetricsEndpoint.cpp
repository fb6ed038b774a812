#include "window/MetricsEndpoint.h"

#include "monitor/TLinkMetrics.h"

#include <QSettings>

#include <cstdio>
#include <stdexcept>

TMetricsEndpoint::TMetricsEndpoint(const QString& settingsFile, std::function<std::string()> page)
{
    const QString listen = QSettings(settingsFile, QSettings::IniFormat).value("Metrics/Listen").toString().trimmed();
    if (listen.isEmpty()) return;
    // An address that cannot be used costs the page, never the monitor.
    try {
        FServer = std::make_unique<THttpServer>(
            listen.toStdString(), THttpServer::TPage{"/metrics", TLinkMetrics::ContentType, std::move(page)});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tethermon: metrics not served: %s\n", error.what());
        FProblem = "Метрики недоступны: " + QString::fromUtf8(error.what());
    }
}
