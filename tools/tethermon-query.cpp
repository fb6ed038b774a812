// tethermon-query: asks the monitors on the session bus how good the link to
// one address is and prints each answer.
#include "monitor/QualityQuery.h"
#include "platform/qt/BusSignals.h"
#include "tools/CommandLine.h"

#include <QCoreApplication>
#include <QTimer>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* Usage =
    "usage: tethermon-query [--timeout MS] ADDRESS\n"
    "       tethermon-query [--timeout MS] --key N\n"
    "       tethermon-query --help | --version\n"
    "Asks every Tethermon on this desktop's session bus about the link to ADDRESS\n"
    "and prints one line \"QUALITY TIME\" for each monitor that watches it and\n"
    "answers within MS milliseconds (default 1000).\n"
    "ADDRESS is read as the monitor reads its own: as a dotted IPv4 address (one\n"
    "to four parts, decimal, 0-octal or 0x-hex) whose third byte plus 256 times\n"
    "the fourth is the key asked about; any other text asks for 65535. --key N\n"
    "asks for the key N (0 to 4294967295) itself.\n"
    "QUALITY: -1 no link, 0 unknown (not checked yet), 1 good, 2 medium, 3 bad.\n"
    "TIME: the latest response time in ms, -1 for no reply.\n"
    "Exit status: 0 at least one monitor answered, 1 none did, 2 usage error.\n";

struct TArguments {
    uint32_t Key = 0;
    int TimeoutMs = 1000;
};

TArguments ParseArguments(int argc, char** argv)
{
    TArguments arguments;
    std::optional<uint32_t> key;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        if (option == "--version") {
            std::puts("tethermon-query " TETHERMON_VERSION);
            std::exit(0);
        }
        if (!option.starts_with("--")) {
            if (key) throw TUsageError{"give one ADDRESS or one --key"};
            key = AddressKeyOf(option);
            continue;
        }
        std::string value;
        if (const size_t eq = option.find('='); eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
        } else if (option == "--key" || option == "--timeout") {
            if (i + 1 >= argc) throw TUsageError{option + " needs a value"};
            value = argv[++i];
        }
        if (option == "--key") {
            if (key) throw TUsageError{"give one ADDRESS or one --key"};
            key = static_cast<uint32_t>(ParseNumber(option, value, 0, UINT32_MAX));
        } else if (option == "--timeout") {
            arguments.TimeoutMs = static_cast<int>(ParseNumber(option, value, 0, INT_MAX));
        } else {
            throw TUsageError{"unknown option " + option};
        }
    }
    if (!key) throw TUsageError{"give an ADDRESS or --key N"};
    arguments.Key = *key;
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    TArguments arguments;
    try {
        arguments = ParseArguments(argc, argv);
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "tethermon-query: %s\n%s", error.Text.c_str(), Usage);
        return 2;
    }

    QCoreApplication application(argc, argv);
    int answers = 0;
    // Replies are sent to this asker alone; the hook must be in place before
    // the query goes out.
    TBusSignals bus(QualityQuery::Path, QualityQuery::Interface);
    const bool listening = bus.Listen(QualityQuery::QualityReplyMsg, QualityQuery::ReplySignature,
                                      [&answers](const QVariantList& reply, const QString&) {
                                          std::printf("%d %d\n", reply[0].toInt(), reply[1].toInt());
                                          std::fflush(stdout);
                                          ++answers;
                                      });
    if (!listening) {
        std::fprintf(stderr, "tethermon-query: no session bus: %s\n", qPrintable(bus.Error()));
        return 1;
    }
    bus.Broadcast(QualityQuery::GetQualityMsg, {arguments.Key, bus.UniqueName()});
    QTimer::singleShot(arguments.TimeoutMs, &application, &QCoreApplication::quit);
    application.exec();
    return answers > 0 ? 0 : 1;
}
