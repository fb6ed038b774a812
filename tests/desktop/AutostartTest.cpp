// The start-at-login check box: it shows whether the autostart entry is there
// each time the page is opened, writes or removes the entry when clicked, and
// says why when it cannot.
#include "tests/support/WindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

class Autostart : public TWindowFixture {
protected:
    Autostart() : TWindowFixture("") {}

    fs::path Entry() const { return FDir / "config/autostart/org.tethermon.Tethermon.desktop"; }
};

// An odd path is quoted so that the desktop runs exactly that file; the entry
// passes the desktop's own validator.
TEST_F(Autostart, ClickWritesAndRemovesTheEntry)
{
    TAutostartBox box({"org.tethermon.Tethermon.desktop", "/opt/my tools/$HOME/50%/te\"ther\\mon"});
    box.show();
    EXPECT_FALSE(box.isChecked());

    box.click();
    EXPECT_TRUE(box.isChecked());
    const std::string entry = ReadFile(Entry());
    EXPECT_NE(entry.find("\nExec=\"/opt/my tools/\\\\$HOME/50%%/te\\\\\"ther\\\\\\\\mon\"\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nIcon=org.tethermon.Tethermon\n"), std::string::npos) << entry;
    EXPECT_EQ(std::system(("desktop-file-validate '" + Entry().string() + "'").c_str()), 0) << entry;

    box.click();
    EXPECT_FALSE(box.isChecked());
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_TRUE(FBoxes.empty());
}

// What the box shows follows the file, whoever changed it, when the page is
// opened again.
TEST_F(Autostart, ShowsTheEntryWhenOpened)
{
    TAutostartBox box({"org.tethermon.Tethermon.desktop", "/usr/bin/tethermon"});
    box.show();
    EXPECT_FALSE(box.isChecked());
    box.hide();
    fs::create_directories(Entry().parent_path());
    WriteFile(Entry(), "[Desktop Entry]\nType=Application\nName=Tethermon\nExec=tethermon\n");
    box.show();
    EXPECT_TRUE(box.isChecked());
    box.hide();
    fs::remove(Entry());
    box.show();
    EXPECT_FALSE(box.isChecked());
}

// A folder that cannot be made leaves the box clear and says why.
TEST_F(Autostart, FailureIsShownAndTheBoxFollowsTheFile)
{
    WriteFile(FDir / "config/autostart", "not a folder");
    TAutostartBox box({"org.tethermon.Tethermon.desktop", "/usr/bin/tethermon"});
    box.show();
    box.click();
    EXPECT_FALSE(box.isChecked());
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_NE(FBoxes[0].find("config/autostart"), std::string::npos) << FBoxes[0];
}

// The settings page carries the box; it starts this very program, and it is
// no stored setting.
TEST_F(Autostart, OnTheSettingsPage)
{
    WriteSettings(LoopbackSettings);
    setenv("TETHERMON_PING", "/bin/true", 1);
    TForm1 form(TDataFolders{FDir.string() + "/", FDir.string() + "/"});
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    ASSERT_EQ(form.Autostart->parentWidget(), form.TabSheet2);
    EXPECT_EQ(form.Autostart->text(), "Запускать при входе в систему");
    EXPECT_FALSE(form.Autostart->isChecked());
    form.Autostart->click();
    const std::string exec = "\nExec=" + QApplication::applicationFilePath().toStdString() + "\n";
    EXPECT_NE(ReadFile(Entry()).find(exec), std::string::npos) << ReadFile(Entry());
    form.Button1Click();
    EXPECT_EQ(SettingsFile().find("Autostart"), std::string::npos);
    form.PExitClick();
}
