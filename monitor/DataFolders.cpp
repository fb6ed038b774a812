#include "monitor/DataFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string Home()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default under the home folder.
std::string XdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    const std::string folder = value != nullptr && value[0] == '/' ? value : Home() + "/" + fallback;
    return folder + "/tethermon/";
}

// The executable's folder is read from /proc/self/exe, with every link
// resolved; the install folder may be reached through a link (/bin on a
// merged /usr), so it is resolved too.
bool IsInstallFolder(const std::string& executableDir)
{
    char resolved[PATH_MAX];
    if (realpath(TETHERMON_INSTALL_BINDIR, resolved) == nullptr) return false;
    return executableDir == std::string(resolved) + "/";
}

} // namespace

TDataFolders TDataFolders::Of(const std::string& executableDir)
{
    if (!IsInstallFolder(executableDir)) return {executableDir, executableDir};
    return {XdgFolder("XDG_CONFIG_HOME", ".config"), XdgFolder("XDG_STATE_HOME", ".local/state")};
}

bool TDataFolders::MakeState() const
{
    std::error_code error;
    std::filesystem::create_directories(State, error);
    return !error;
}
