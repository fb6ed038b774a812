#pragma once

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A folder of its own for each test, removed afterwards, and the journal's
// path in it.
class TJournalFolder : public ::testing::Test {
protected:
    std::string Contents() const { return ReadFile(FPath); }
    void Store(const std::string& bytes) const { WriteFile(FPath, bytes); }

    TTempDir FTemp;
    std::filesystem::path FFolder = FTemp.Path();
    std::string FPath = FTemp / "Ping.log";
};
