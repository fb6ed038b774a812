#pragma once

// The private hosts file of the namespace that tests/netns-run makes, where
// names are looked up in that file alone.
#include <cstdlib>
#include <fstream>
#include <string>

// Its path; empty outside such a namespace.
inline std::string TestHostsFile()
{
    const char* path = std::getenv("TETHERMON_TEST_HOSTS");
    return path != nullptr ? path : "";
}

// Adds a line to the private hosts file, in place: the file bound over
// /etc/hosts must stay the same file.
inline void AddHost(const std::string& address, const std::string& name)
{
    std::ofstream(TestHostsFile(), std::ios::app) << address << '\t' << name << '\n';
}
