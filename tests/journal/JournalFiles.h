#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A folder of its own for each test, removed afterwards.
class TJournalFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        FFolder = std::filesystem::temp_directory_path() /
                  (std::string("tethermon-") + info->test_suite_name() + "-" + info->name() + "-" +
                   std::to_string(::getpid()));
        std::filesystem::remove_all(FFolder);
        std::filesystem::create_directories(FFolder);
        FPath = (FFolder / "Ping.log").string();
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    std::string Contents() const
    {
        std::ifstream file(FPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    void Store(const std::string& bytes) const { std::ofstream(FPath, std::ios::binary) << bytes; }

    std::filesystem::path FFolder;
    std::string FPath;
};
