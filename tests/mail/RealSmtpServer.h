#pragma once

#include "platform/Process.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct TRun {
    std::string Out;
    std::string Err;
    int ExitCode = -1;  // -1 when it did not end by itself
    std::string Stopped;  // why it was killed: "time limit", "memory limit"; empty when it ended
    std::chrono::milliseconds Elapsed{0};
    int64_t PeakRss = 0;  // bytes, as sampled while it ran
};

// Guards of a run that might not end, or might grow: the program is killed
// when it passes either, so that a fault fails the test instead of the machine.
struct TRunLimits {
    std::chrono::seconds Time{60};
    int64_t Rss = int64_t{1} << 30;
};

// Runs a program to its end with input on its standard input and gathers its output.
TRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "", const TRunLimits& limits = {});

// A CA of its own and a server certificate it signed for altName
// ("IP:127.0.0.1"), made with openssl: Folder/Name-ca.pem, Name.pem, Name.key.
void MakeCertificate(const std::string& folder, const std::string& name, const std::string& altName);

// Debian's aiosmtpd serving on 127.0.0.1 for as long as this object lives;
// the messages it accepts land in Folder as 1.eml, 2.eml, ... The options are
// aiosmtpd_peer.py's: TLS, a login and its mechanisms.
class TRealSmtpServer {
public:
    explicit TRealSmtpServer(std::string folder, std::vector<std::string> options = {});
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
