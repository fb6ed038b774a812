#pragma once

#include "platform/Process.h"

#include <string>
#include <vector>

struct TRun {
    std::string Out;
    std::string Err;
    int ExitCode = -1;
};

// Runs a program to its end with input on its standard input and gathers its output.
TRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "");

// Debian's aiosmtpd serving on 127.0.0.1 for as long as this object lives;
// the messages it accepts land in Folder as 1.eml, 2.eml, ...
class TRealSmtpServer {
public:
    explicit TRealSmtpServer(std::string folder);
    ~TRealSmtpServer() { FProcess.Kill(); }

    int Port() const { return FPort; }
    // Parses a stored message and compares its attachments with the files;
    // returns what differs, empty when all agree.
    std::string Check(const std::string& message, const std::vector<std::string>& files) const;

private:
    TPipe FOutput;
    TChildProcess FProcess;
    int FPort = 0;
};
