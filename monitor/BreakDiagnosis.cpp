#include "monitor/BreakDiagnosis.h"

#include "monitor/TPing.h"
#include "platform/NameLookup.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using Steady = std::chrono::steady_clock;

// The probe's output tells nothing its exit status does not.
class TNullDevice {
public:
    TNullDevice() : FFd(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~TNullDevice()
    {
        if (FFd >= 0) close(FFd);
    }
    TNullDevice(const TNullDevice&) = delete;
    TNullDevice& operator=(const TNullDevice&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

} // namespace

std::string BreakText(const TBreakFinding& finding)
{
    switch (finding.Stage) {
    case TBreakStage::Route:
        return "нет маршрута к " + finding.Address;
    case TBreakStage::Interface:
        return "интерфейс " + finding.Interface + " отключён";
    case TBreakStage::Gateway:
        return "шлюз " + finding.Gateway + " не отвечает";
    case TBreakStage::Beyond:
        return "шлюз " + finding.Gateway + " отвечает, обрыв за ним";
    case TBreakStage::Local:
        return "узел в локальной сети не отвечает";
    case TBreakStage::Unknown:
        break;
    }
    return "место обрыва не определено";
}

TBreakDiagnosis::TBreakDiagnosis(std::string address, const TClock& clock)
    : FAddress(std::move(address)), FProgram(TPing::UtilityPath()), FClock(clock)
{
    FThread = std::thread(&TBreakDiagnosis::Execute, this);
}

TBreakDiagnosis::~TBreakDiagnosis()
{
    Stop();
}

void TBreakDiagnosis::Stop()
{
    FStopping = true;
    FStopEvent.Signal();
    if (FThread.joinable()) FThread.join();
}

void TBreakDiagnosis::LinkLost()
{
    SetLost(true);
}

void TBreakDiagnosis::LinkRestored()
{
    SetLost(false);
}

void TBreakDiagnosis::SetLost(bool lost)
{
    {
        std::lock_guard lock(FLock);
        FLost = lost;
        ++FSerial;
        if (FFinding) {
            FFinding.reset();
            ++FFindingChanges;
        }
    }
    FRequest.Signal();
}

std::optional<TBreakFinding> TBreakDiagnosis::Finding() const
{
    std::lock_guard lock(FLock);
    return FFinding;
}

void TBreakDiagnosis::Execute()
{
    // A name is looked up at once, while the resolver may still be reached;
    // a loss may take the resolver away with the link.
    if (!Resolve()) return;
    uint32_t serial = 0;
    int64_t next = 0;
    while (!FStopping) {
        bool lost;
        {
            std::lock_guard lock(FLock);
            lost = FLost;
            if (FSerial != serial) {
                serial = FSerial;
                next = FClock.ElapsedMSecs();
            }
        }
        const int64_t now = FClock.ElapsedMSecs();
        if (!lost || now < next) {
            if (!Wait(lost ? next : -1)) return;
            continue;
        }
        const std::optional<TBreakFinding> finding = Look();
        if (!finding) return;
        Publish(*finding, serial);
        next = now + RepeatMSecs;
    }
}

bool TBreakDiagnosis::Wait(int64_t moment)
{
    TWakeEvent* moves = moment >= 0 ? FClock.Moves() : nullptr;
    int timeout = -1;
    if (moment >= 0 && moves == nullptr) timeout = PollTimeOut(moment - FClock.ElapsedMSecs());
    pollfd fds[] = {{FStopEvent.Handle(), POLLIN, 0},
                    {FRequest.Handle(), POLLIN, 0},
                    {moves != nullptr ? moves->Handle() : -1, POLLIN, 0}};
    if (poll(fds, std::size(fds), timeout) < 0 && errno != EINTR) return !FStopping;
    if (fds[1].revents != 0) FRequest.Reset();
    if (fds[2].revents != 0) moves->Reset();
    return fds[0].revents == 0;
}

bool TBreakDiagnosis::Resolve()
{
    // A numeric address needs no resolver; one with a scope ("fe80::1%eth0") keeps it.
    if (std::optional<TIpAddress> numeric = TIpAddress::FromText(FAddress)) {
        FKnown = numeric;
        return true;
    }
    // The first address of either family, as the ping utility takes it.
    TNameLookup lookup(FAddress, 0);
    pollfd fds[] = {{FStopEvent.Handle(), POLLIN, 0}, {lookup.Handle(), POLLIN, 0}};
    while (fds[1].revents == 0) {
        if (poll(fds, std::size(fds), -1) < 0 && errno != EINTR) return false;
        if (fds[0].revents != 0) return false;
    }
    const std::vector<TSocketAddress> found = lookup.Addresses();
    if (found.empty()) return true;
    if (std::optional<TIpAddress> address = TIpAddress::FromSockaddr(
            reinterpret_cast<const sockaddr*>(&found.front().Address), found.front().Length))
        FKnown = address;
    return true;
}

std::optional<TBreakFinding> TBreakDiagnosis::Look()
{
    if (!Resolve()) return std::nullopt;
    TBreakFinding finding;
    if (!FKnown) {
        finding.Address = FAddress;
        return finding;
    }
    finding.Address = FKnown->Text();

    TRoute route;
    if (const int error = FRoutes.Route(*FKnown, route); error != 0) {
        if (TRouteLookup::NoRoute(error)) finding.Stage = TBreakStage::Route;
        return finding;
    }
    if (route.Rejects()) {
        finding.Stage = TBreakStage::Route;
        return finding;
    }
    if (route.Gateway) finding.Gateway = route.Gateway->Text();
    TLinkState link;
    if (route.OutIndex != 0) {
        if (FRoutes.Link(route.OutIndex, link) != 0) return finding;
        finding.Interface = link.Name;
        if (!link.CarriesTraffic()) {
            finding.Stage = TBreakStage::Interface;
            return finding;
        }
    }
    if (!route.Gateway) {
        // Without an interface to vouch for it, a route with no gateway says nothing.
        if (route.OutIndex != 0) finding.Stage = TBreakStage::Local;
        return finding;
    }

    // A link-local gateway is reached only through the route's own interface.
    std::string target = finding.Gateway;
    if (route.Gateway->IsLinkLocal() && !link.Name.empty()) target += "%" + link.Name;
    switch (Probe(target)) {
    case TProbe::Answered:
        finding.Stage = TBreakStage::Beyond;
        break;
    case TProbe::Silent:
        finding.Stage = TBreakStage::Gateway;
        break;
    case TProbe::Failed:
        break;
    case TProbe::Stopped:
        return std::nullopt;
    }
    return finding;
}

TBreakDiagnosis::TProbe TBreakDiagnosis::Probe(const std::string& target)
{
    const TNullDevice null;
    TChildProcess child;
    if (null.Fd() < 0 ||
        !child.Start(FProgram, {"-n", std::to_string(ProbeCount), "-w", std::to_string(ProbeTimeoutMs), target},
                     null.Fd(), null.Fd()))
        return TProbe::Failed;
    const Steady::time_point limit = Steady::now() + std::chrono::milliseconds(ProbeLimitMs);
    pollfd fds[] = {{FStopEvent.Handle(), POLLIN, 0}, {child.ExitHandle(), POLLIN, 0}};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - Steady::now()).count();
        const int ready = poll(fds, std::size(fds), PollTimeOut(left));
        if (ready < 0 && errno == EINTR) continue;
        if (fds[0].revents != 0) return TProbe::Stopped;
        if (ready <= 0) return TProbe::Failed;
        if (fds[1].revents != 0) break;
    }
    // Exit status 0: an echo request was answered; 1: none was; anything else: the probe failed.
    const int status = child.Kill();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return TProbe::Failed;
    return WEXITSTATUS(status) == 0 ? TProbe::Answered : TProbe::Silent;
}

void TBreakDiagnosis::Publish(const TBreakFinding& finding, uint32_t serial)
{
    std::lock_guard lock(FLock);
    if (!FLost || FSerial != serial) return;
    ++FRounds;
    if (FFinding == finding) return;
    FFinding = finding;
    ++FFindingChanges;
}
