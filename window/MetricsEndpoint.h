#pragma once

#include "platform/HttpServer.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

// The metrics page at GET /metrics, served while the settings file names an
// address in [Metrics] Listen (HOST:PORT); without one no socket is opened.
class TMetricsEndpoint {
public:
    // page: made on the server's thread whenever it is asked for.
    TMetricsEndpoint(const QString& settingsFile, std::function<std::string()> page);

    // The tray hint's line when the address cannot be listened on; empty otherwise.
    const QString& Problem() const { return FProblem; }
    bool Serving() const { return FServer != nullptr; }

private:
    std::unique_ptr<THttpServer> FServer;
    QString FProblem;
};
