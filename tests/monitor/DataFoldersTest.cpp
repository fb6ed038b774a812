#include "monitor/DataFolders.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

// Beside the executable, unless it runs from where it was installed; then in
// the user's XDG folders, whose variables count only when they hold an
// absolute path.
TEST(DataFolders, BesideTheExecutableUnlessInstalled)
{
    const TDataFolders build = TDataFolders::Of("/home/me/src/build/");
    EXPECT_EQ(build.Options, "/home/me/src/build/");
    EXPECT_EQ(build.State, "/home/me/src/build/");

    char installed[PATH_MAX];
    ASSERT_NE(realpath(TETHERMON_INSTALL_BINDIR, installed), nullptr);
    setenv("HOME", "/home/me", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("XDG_STATE_HOME", "relative/state", 1);
    const TDataFolders user = TDataFolders::Of(std::string(installed) + "/");
    EXPECT_EQ(user.Options, "/cfg/tethermon/");
    EXPECT_EQ(user.State, "/home/me/.local/state/tethermon/");
}
