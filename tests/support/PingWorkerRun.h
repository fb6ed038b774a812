#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Scaffolding for tests of the ping worker and its utility.

// Polls the condition until it holds or the time is up; true when it held.
template <class F>
bool WaitUntil(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Writes an executable shell script with the body and makes it the ping
// utility that workers started from now on run.
inline std::string UseStandIn(const std::filesystem::path& script, const std::string& body)
{
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("TETHERMON_PING", script.c_str(), 1);
    return script.string();
}

// The processes that this process has started and not yet reaped; the ping
// worker's child is among them while it runs.
inline std::vector<pid_t> ChildPids()
{
    std::vector<pid_t> pids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t pid; children >> pid;) pids.push_back(pid);
    }
    return pids;
}

// The private hosts file of the namespace that tests/netns-hosts-run made;
// empty outside one.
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
