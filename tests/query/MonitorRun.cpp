#include "tests/query/MonitorRun.h"

#include "platform/Cp1251.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

constexpr unsigned NobodyId = 65534;

} // namespace

TBackground::TBackground(const std::vector<std::string>& argv, const fs::path& output,
                         const std::vector<std::string>& environment)
{
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&FPid, args[0], &actions, nullptr, args.data(),
                               environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

TBackground::~TBackground()
{
    if (Running()) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
}

bool TBackground::Running()
{
    if (FPid > 0 && waitpid(FPid, &FStatus, WNOHANG) == FPid) FPid = -1;
    return FPid > 0;
}

int TBackground::Wait()
{
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        if (!Running()) return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

TMonitorRun::TMonitorRun(const TSettings& settings)
{
    fs::create_directories(FDir.Path() / "bin");
    fs::create_directories(FDir.Path() / "config");
    fs::create_directories(FDir.Path() / "runtime");
    fs::permissions(FDir.Path() / "runtime", fs::perms::owner_all);
    fs::copy_file(TETHERMON_PATH, FDir.Path() / "bin" / "tethermon");
    std::ofstream(FDir.Path() / "config" / "tethermon.conf")
        << "[TForm1]\nPingAddress_Text=" << settings.Address << "\nSMTPServer_Text=127.0.0.1\n"
        << "ToAddress_Text=ops@127.0.0.1\nFromAddress_Text=tethermon@127.0.0.1\nLogging_Checked=True\n"
        << "SendMail_Checked=" << (settings.SendMail ? "True" : "False") << "\n";
    SetLink(settings.LinkUp);
    const fs::path standIn = FDir.Path() / "ping";
    std::ofstream(standIn) << "#!/bin/sh\nwhile :; do\n"
                           << "  if [ \"$(cat '" << (FDir.Path() / "link").string() << "')\" = up ]; then\n"
                           << "    echo 'Reply from 127.0.0.1: bytes=32 time=7ms TTL=64'\n"
                           << "  else echo 'Request timed out.'; fi\n  sleep 0.2\ndone\n";
    fs::permissions(standIn, fs::perms::owner_all);

    std::vector<std::string> argv{(FDir.Path() / "bin" / "tethermon").string()};
    if (settings.AsNobody) {
        fs::permissions(FDir.Path(), fs::perms::owner_all | fs::perms::others_exec);
        fs::permissions(standIn, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (const char* folder : {"bin", "config", "config/tethermon.conf", "runtime"})
            if (chown((FDir.Path() / folder).c_str(), NobodyId, NobodyId) != 0) throw std::runtime_error("cannot chown");
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    }
    if (settings.Prepare) settings.Prepare(FDir.Path());

    std::vector<std::string> environment{
        "XDG_CONFIG_HOME=" + (FDir.Path() / "config").string(), "XDG_RUNTIME_DIR=" + (FDir.Path() / "runtime").string(),
        "TETHERMON_PING=" + standIn.string(), "QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8"};
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable = *entry;
        const std::string_view name = variable.substr(0, variable.find('='));
        const bool replaced = name == "XDG_CONFIG_HOME" || name == "XDG_RUNTIME_DIR" || name == "TETHERMON_PING" ||
                              name == "QT_QPA_PLATFORM" || name == "LANG" || name == "DISPLAY" ||
                              (name == "DBUS_SESSION_BUS_ADDRESS" && (!settings.Bus || settings.AsNobody));
        if (!replaced) environment.emplace_back(variable);
    }
    FProgram = std::make_unique<TBackground>(argv, FDir.Path() / "output", environment);
}

void TMonitorRun::SetLink(bool up)
{
    std::ofstream(FDir.Path() / "link.new") << (up ? "up\n" : "down\n");
    fs::rename(FDir.Path() / "link.new", FDir.Path() / "link");
}

void TMonitorRun::Terminate()
{
    kill(Pid(), SIGTERM);
}

std::string TMonitorRun::Journal() const
{
    return Cp1251ToUtf8(ReadFile(JournalPath()));
}

std::string TMonitorRun::JournalPath() const
{
    return FDir.Path() / "bin" / "Ping.log";
}

std::string TMonitorRun::Errors() const
{
    return ReadFile(FDir.Path() / "output");
}

size_t TMonitorRun::ResidentKiB() const
{
    std::istringstream status(ReadFile("/proc/" + std::to_string(Pid()) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    return 0;
}

TRun Query(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{QUERY_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

std::string AskUntil(const std::vector<std::string>& args, const std::string& expected)
{
    std::vector<std::string> quick{"--timeout", "300"};
    quick.insert(quick.end(), args.begin(), args.end());
    std::string answers;
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        answers = Query(quick).Out;
        if (answers == expected) break;
    }
    return answers;
}
