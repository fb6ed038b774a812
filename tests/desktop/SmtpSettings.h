#pragma once

// The window with settings of the test's own in a temporary folder, a ping
// stand-in, and every message box read and closed as it opens.
#include "tests/support/EventLoop.h"
#include "tests/support/TestFiles.h"
#include "window/PngMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>

#include <cstdlib>
#include <filesystem>
#include <fstream>

class SmtpSettings : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(FDir / "config");
        setenv("XDG_CONFIG_HOME", (FDir / "config").c_str(), 1);
        const std::filesystem::path standIn = FDir / "ping";
        std::ofstream(standIn) << "#!/bin/sh\nwhile :; do echo 'Request timed out.'; sleep 1; done\n";
        std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
        setenv("TETHERMON_PING", standIn.c_str(), 1);
        FWatcher.setInterval(20);
        QObject::connect(&FWatcher, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                FBoxes.push_back(box->text().toStdString());
                box->done(0);
            }
        });
        FWatcher.start();
    }

    void WriteSettings(const std::string& lines)
    {
        std::ofstream(FDir / "config" / "tethermon.conf")
            << "[TForm1]\nPingAddress_Text=127.0.0.1\nSMTPServer_Text=127.0.0.1\n" << lines;
    }

    std::string SettingsFile() const { return ReadFile((FDir / "config" / "tethermon.conf").string()); }

    QVariant Stored(const QString& name) const
    {
        QSettings settings(QString::fromStdString((FDir / "config" / "tethermon.conf").string()), QSettings::IniFormat);
        return settings.value("TForm1/" + name);
    }

    std::unique_ptr<TForm1> Create()
    {
        return std::make_unique<TForm1>(TDataFolders{FDir.string() + "/", FDir.string() + "/"});
    }

    TTempDir FTemp;
    const std::filesystem::path& FDir = FTemp.Path();
    QTimer FWatcher;
    std::vector<std::string> FBoxes;
};
