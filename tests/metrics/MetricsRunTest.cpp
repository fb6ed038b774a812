// The real tethermon serving its metrics page in a network namespace of the
// test's own: the page against promtool and a real Prometheus server that
// scrapes it every second, the sockets it opens or does not, and clients
// that are malformed, oversized, slow or idle.
#include "platform/HttpServer.h"
#include "tests/query/MonitorRun.h"
#include "tests/support/RawHttp.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t MetricsPort = 9469;
const std::string Listen = "127.0.0.1:" + std::to_string(MetricsPort);

// A page from the program; empty while it serves none.
std::string Scrape()
{
    try {
        const std::string response = HttpGet(MetricsPort, "/metrics");
        return StatusOf(response) == 200 ? BodyOf(response) : std::string();
    } catch (const std::runtime_error&) {
        return {};
    }
}

// Scrapes until the page holds every line given (for up to a minute); returns the last page.
std::string ScrapeUntil(const std::vector<std::string>& lines)
{
    std::string page;
    WaitUntil(
        [&] {
            page = Scrape();
            return std::all_of(lines.begin(), lines.end(),
                               [&](const std::string& l) { return page.find(l + "\n") != std::string::npos; });
        },
        60s);
    return page;
}

TMonitorRun::TSettings Settings(std::optional<std::string> listen, const std::string& address = "127.0.0.1")
{
    return {.Address = address, .SendMail = false, .Bus = false, .MetricsListen = std::move(listen)};
}

// Switches the link until the journal shows a loss or a restoration: the
// timer runs, so start-up is over.
bool TickSeen(TMonitorRun& run)
{
    const auto seen = [&] {
        const std::string journal = run.Journal();
        return journal.find("связь прервалась") != std::string::npos ||
               journal.find("связь восстановлена") != std::string::npos;
    };
    bool up = true;
    return seen() || WaitUntil(
        [&] {
            run.SetLink(up = !up);
            return WaitUntil(seen, 1500ms);
        },
        60s);
}

std::string Line(const std::string& name, const std::string& value, const std::string& address = "127.0.0.1")
{
    return name + "{address=\"" + address + "\"} " + value;
}

// Listening TCP sockets in this namespace, as the kernel lists them.
std::string ListeningSockets()
{
    std::string listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(ReadFile(table));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A") listening += local + " ";
        }
    }
    return listening;
}

std::string UrlEncoded(const std::string& text)
{
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

// Debian's Prometheus on 127.0.0.1:9090, scraping the program every second.
class TPrometheus {
public:
    static constexpr uint16_t Port = 9090;

    explicit TPrometheus(const std::string& target)
    {
        std::ofstream(FDir / "prometheus.yml") << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                               << "scrape_configs:\n  - job_name: tethermon\n"
                                               << "    static_configs:\n      - targets: ['" << target << "']\n";
        FServer = std::make_unique<TBackground>(
            std::vector<std::string>{PROMETHEUS, "--config.file=" + FDir / "prometheus.yml",
                                     "--storage.tsdb.path=" + FDir / "data",
                                     "--web.listen-address=127.0.0.1:" + std::to_string(Port)},
            FDir / "output");
    }

    bool Ready()
    {
        return WaitUntil(
            [this] {
                try {
                    return StatusOf(HttpGet(Port, "/-/ready")) == 200;
                } catch (const std::runtime_error&) {
                    return false;
                }
            },
            60s);
    }

    // The value of the one series that the query answers; empty for none.
    std::string Query(const std::string& expression)
    {
        const std::string body = BodyOf(HttpGet(Port, "/api/v1/query?query=" + UrlEncoded(expression)));
        const size_t value = body.find("\"value\":[");
        if (value == std::string::npos) return {};
        const size_t begin = body.find('"', body.find(',', value)) + 1;
        return body.substr(begin, body.find('"', begin) - begin);
    }

    // Asks until the answer is expected (for up to a minute); returns the last answer.
    std::string QueryUntil(const std::string& expression, const std::string& expected)
    {
        std::string answer;
        WaitUntil([&] { return (answer = Query(expression)) == expected; }, 60s);
        return answer;
    }

    std::string Output() const { return ReadFile(FDir / "output"); }

private:
    TTempDir FDir;
    std::unique_ptr<TBackground> FServer;
};

} // namespace

// The page names the address as written in the settings, and no other
// setting: the mail server is 127.0.0.1 here and the watched address 127.0.0.2.
TEST(MetricsRun, PageFollowsTheLinkAndPassesPromtool)
{
    TMonitorRun run(Settings(Listen, "127.0.0.2"));
    std::string page = ScrapeUntil({Line("tethermon_link_quality", "1", "127.0.0.2"),
                                    Line("tethermon_response_time_seconds", "0.007", "127.0.0.2")});
    ASSERT_NE(page.find(Line("tethermon_link_up", "1", "127.0.0.2")), std::string::npos) << page;
    const TRun check = RunProgram({PROMTOOL, "check", "metrics"}, page);
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    EXPECT_EQ(check.Out + check.Err, "");
    EXPECT_EQ(page.find("127.0.0.1"), std::string::npos) << page;
    EXPECT_EQ(page.find('@'), std::string::npos) << page;
    EXPECT_EQ(page.find("User Name"), std::string::npos) << page;

    run.SetLink(false);
    page = ScrapeUntil({Line("tethermon_link_quality", "-1", "127.0.0.2"), Line("tethermon_link_up", "0", "127.0.0.2"),
                        Line("tethermon_response_time_seconds", "NaN", "127.0.0.2"),
                        Line("tethermon_link_losses_total", "1", "127.0.0.2")});
    EXPECT_NE(page.find(Line("tethermon_link_losses_total", "1", "127.0.0.2")), std::string::npos) << page;
    EXPECT_EQ(page.find(Line("tethermon_ping_timeouts_total", "0", "127.0.0.2")), std::string::npos) << page;
    EXPECT_EQ(RunProgram({PROMTOOL, "check", "metrics"}, page).ExitCode, 0);
    EXPECT_EQ(run.Stop(), 0);
}

TEST(MetricsRun, PrometheusSeesTheQualityFollowALossAndARestoration)
{
    TMonitorRun run(Settings(Listen));
    TPrometheus prometheus(Listen);
    ASSERT_TRUE(prometheus.Ready()) << prometheus.Output();

    EXPECT_EQ(prometheus.QueryUntil("up{job=\"tethermon\"}", "1"), "1") << prometheus.Output();
    EXPECT_EQ(prometheus.QueryUntil("tethermon_link_quality{address=\"127.0.0.1\"}", "1"), "1");
    run.SetLink(false);
    EXPECT_EQ(prometheus.QueryUntil("tethermon_link_quality", "-1"), "-1");
    EXPECT_EQ(prometheus.QueryUntil("tethermon_link_losses_total", "1"), "1");
    run.SetLink(true);
    EXPECT_EQ(prometheus.QueryUntil("tethermon_link_quality", "1"), "1");
    EXPECT_EQ(prometheus.QueryUntil("tethermon_link_up", "1"), "1");
    // The README's two queries. The replies of 7 ms all lie in the bucket up to 10 ms.
    const std::string p95 =
        prometheus.Query("histogram_quantile(0.95, sum by (address, le) (rate(tethermon_ping_rtt_seconds_bucket[1h])))");
    ASSERT_FALSE(p95.empty());
    EXPECT_GT(std::stod(p95), 0.005);
    EXPECT_LE(std::stod(p95), 0.010);
    const std::string loss = prometheus.Query(
        "increase(tethermon_ping_timeouts_total[1d])"
        " / (increase(tethermon_ping_replies_total[1d]) + increase(tethermon_ping_timeouts_total[1d]))");
    ASSERT_FALSE(loss.empty());
    EXPECT_GT(std::stod(loss), 0);
    EXPECT_LT(std::stod(loss), 1);
    EXPECT_EQ(run.Stop(), 0);
}

// An alert that the server accepted, and one that it refused.
TEST(MetricsRun, CountsTheAlertsOutcomes)
{
    TScriptedServer mail(SmtpPort);
    mail.Reply(".", {"250 OK\r\n", "554 Rejected\r\n"});
    TMonitorRun::TSettings settings = Settings(Listen);
    settings.SendMail = true;
    TMonitorRun run(settings);
    ASSERT_NE(ScrapeUntil({Line("tethermon_link_quality", "1")}), "");
    run.SetLink(false);
    std::string page = ScrapeUntil({Line("tethermon_alerts_sent_total", "1")});
    EXPECT_NE(page.find(Line("tethermon_alerts_failed_total", "0")), std::string::npos) << page;
    run.SetLink(true);
    page = ScrapeUntil({Line("tethermon_alerts_sent_total", "1"), Line("tethermon_alerts_failed_total", "1")});
    EXPECT_NE(page.find(Line("tethermon_alerts_failed_total", "1")), std::string::npos) << page;
    EXPECT_EQ(run.Stop(), 0);
}

// Without an address the program opens no socket at all, whether the group is
// missing or its value empty.
TEST(MetricsRun, NoListeningSocketWithoutAnAddress)
{
    for (const std::optional<std::string>& listen : {std::optional<std::string>(), std::optional<std::string>("")}) {
        TMonitorRun run(Settings(listen));
        ASSERT_TRUE(TickSeen(run)) << run.Journal();
        EXPECT_EQ(ListeningSockets(), "");
        // Nor does it load the HTTP library.
        EXPECT_EQ(ReadFile("/proc/" + std::to_string(run.Pid()) + "/maps").find("libmicrohttpd"), std::string::npos);
        EXPECT_EQ(run.Stop(), 0);
    }
}

// An address that cannot be listened on is said on standard error; the
// program runs on and ends in order.
TEST(MetricsRun, AnUnusableAddressIsReportedAndTheProgramRunsOn)
{
    THttpServer taken(Listen, {"/metrics", "text/plain", [] { return std::string("someone else"); }});
    const struct {
        std::string listen;
        std::string error;
    } cases[] = {
        {Listen, "tethermon: metrics not served: " + Listen + ": 98:Address already in use\n"},
        {"9469", "tethermon: metrics not served: \"9469\" is not HOST:PORT\n"},
    };
    for (const auto& c : cases) {
        TMonitorRun run(Settings(c.listen));
        ASSERT_TRUE(TickSeen(run)) << run.Journal();
        EXPECT_NE(run.Errors().find(c.error), std::string::npos) << run.Errors();
        EXPECT_EQ(BodyOf(HttpGet(MetricsPort, "/metrics")), "someone else");
        EXPECT_EQ(run.Stop(), 0);
    }
}

// Malformed, oversized, slow and idle clients: scrapes are answered all the
// while, the link is followed, and the program ends in order with a slow
// client still connected.
TEST(MetricsRun, HostileClientsDisturbNeitherTheProgramNorOtherClients)
{
    TMonitorRun run(Settings(Listen));
    ASSERT_NE(ScrapeUntil({Line("tethermon_link_quality", "1")}), "");

    TRawHttp idle(MetricsPort);
    TRawHttp slow(MetricsPort);
    slow.Send("GET /metrics HTTP/1.1\r\n");
    TRawHttp oversized(MetricsPort);
    oversized.Send("GET /metrics HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n");
    TRawHttp malformed(MetricsPort);
    malformed.Send(std::string("\0\xff\r\nGET / HTTP/9\r\n\r\n", 20));
    EXPECT_TRUE(oversized.Closed(10s));
    EXPECT_TRUE(malformed.Closed(10s));

    run.SetLink(false);
    std::string page;
    while (!slow.Closed(200ms) && page.find(Line("tethermon_link_quality", "-1") + "\n") == std::string::npos) {
        slow.Send("X-Slow: 1\r\n");
        page = Scrape();
        EXPECT_NE(page, "");
    }
    EXPECT_NE(page.find(Line("tethermon_link_quality", "-1") + "\n"), std::string::npos) << page;
    EXPECT_TRUE(run.Running());

    TRawHttp last(MetricsPort);
    last.Send("GET /metrics HTTP/1.1\r\n");
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_TRUE(last.Closed(1s));
}
