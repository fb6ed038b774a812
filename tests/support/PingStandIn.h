#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Stand-ins for the ping utility: shell scripts that write what the real one
// would, so that a test decides what the link does.

// A reply of ms milliseconds from 127.0.0.1, as the utility words it.
inline std::string ReplyLine(int ms)
{
    return "Reply from 127.0.0.1: bytes=32 time=" + std::to_string(ms) + "ms TTL=64";
}

// A body that writes the line every period seconds (as text: "0.2").
inline std::string Every(const std::string& period, const std::string& line)
{
    return "while :; do echo '" + line + "'; sleep " + period + "; done";
}

// A body that replies in ms while the file says "up" and times out otherwise.
inline std::string FollowingLink(const std::filesystem::path& link, int ms)
{
    return "while :; do\n  if [ \"$(cat '" + link.string() + "')\" = up ]; then echo '" + ReplyLine(ms) +
           "'\n  else echo 'Request timed out.'; fi\n  sleep 0.2\ndone";
}

// Writes an executable shell script with the body; returns its path.
inline std::string WriteStandIn(const std::filesystem::path& script, const std::string& body)
{
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

// Writes the stand-in and makes it the utility that workers started from now on run.
inline std::string UseStandIn(const std::filesystem::path& script, const std::string& body)
{
    WriteStandIn(script, body);
    setenv("TETHERMON_PING", script.c_str(), 1);
    return script.string();
}
