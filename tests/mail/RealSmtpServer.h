#pragma once

#include "platform/Process.h"
#include "tests/support/RunProgram.h"

#include <string>
#include <vector>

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
