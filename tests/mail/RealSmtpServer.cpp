#include "tests/mail/RealSmtpServer.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

void MakeCertificate(const std::string& folder, const std::string& name, const std::string& altName)
{
    const TRun run = RunProgram({TETHERMON_PYTHON, AIOSMTPD_PEER, "certificate", folder, name, altName});
    if (run.ExitCode != 0) throw std::runtime_error("cannot make a certificate: " + run.Err);
}

TRealSmtpServer::TRealSmtpServer(std::string folder, std::vector<std::string> options)
{
    options.insert(options.begin(), {AIOSMTPD_PEER, "serve", folder});
    if (!FProcess.Start(TETHERMON_PYTHON, options, FOutput.WriteEnd()))
        throw std::runtime_error("cannot start aiosmtpd");
    std::string line;
    pollfd p{FOutput.ReadEnd(), POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
        char buffer[64];
        const ssize_t n = read(FOutput.ReadEnd(), buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    FPort = std::atoi(line.c_str());
    if (FPort <= 0) throw std::runtime_error("aiosmtpd did not start: " + line);
}

std::string TRealSmtpServer::Check(const std::string& message, const std::vector<std::string>& files) const
{
    std::vector<std::string> argv{TETHERMON_PYTHON, AIOSMTPD_PEER, "check", message};
    argv.insert(argv.end(), files.begin(), files.end());
    const TRun run = RunProgram(argv);
    return run.ExitCode == 0 ? "" : run.Out + run.Err;
}
