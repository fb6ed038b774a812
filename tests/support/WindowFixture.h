#pragma once

// The window with settings of the test's own in a temporary folder, a ping
// stand-in, and every modal message box read and closed as it opens.
#include "tests/support/EventLoop.h"
#include "tests/support/PingStandIn.h"
#include "tests/support/SettingsFiles.h"
#include "tests/support/TestFiles.h"
#include "window/PngMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class TWindowFixture : public testing::Test {
protected:
    // The stand-in that TETHERMON_PING names; empty: none is set.
    explicit TWindowFixture(std::string standIn = Every("0.2", ReplyLine(5))) : FStandIn(std::move(standIn)) {}

    void SetUp() override
    {
        std::filesystem::create_directories(Config());
        setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
        if (!FStandIn.empty()) UseStandIn(FDir / "ping", FStandIn);
        // Message boxes are modal: read and close each one as it opens.
        FWatcher.setInterval(20);
        QObject::connect(&FWatcher, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                FBoxes.push_back(box->text().toStdString());
                box->done(0);
            }
        });
        FWatcher.start();
    }

    std::filesystem::path Config() const { return FDir / "config"; }
    std::filesystem::path SettingsPath() const { return Config() / "tethermon.conf"; }

    // tethermon.conf with these lines in the window's group, then any further groups.
    void WriteSettings(const std::string& lines, const std::string& groups = "") const
    {
        ::WriteSettings(Config(), lines, groups);
    }

    std::string SettingsFile() const { return ReadFile(SettingsPath()); }

    QVariant Stored(const QString& name) const
    {
        QSettings settings(QString::fromStdString(SettingsPath().string()), QSettings::IniFormat);
        return settings.value(name.contains('/') ? name : "TForm1/" + name);
    }

    // The window with its data folder (Ping.ini, Ping.log) in the test's folder.
    std::unique_ptr<TForm1> Create() const
    {
        return std::make_unique<TForm1>(TDataFolders{FDir.string() + "/", FDir.string() + "/"});
    }

    TTempDir FTemp;
    const std::filesystem::path& FDir = FTemp.Path();
    QTimer FWatcher;
    std::vector<std::string> FBoxes;

private:
    std::string FStandIn;
};
