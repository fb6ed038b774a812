// The extended greeting: EHLO and its capabilities, STARTTLS and the login.
#include "mail/SmtpClient.h"

#include "platform/Exceptions.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

// What the transcript shows of a secret: nothing of it, not even its length.
constexpr const char* Masked = "****";

std::string Base64(std::string_view text)
{
    std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    encoded.resize(static_cast<size_t>(n));
    return encoded;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

} // namespace

void TSmtpClient::CheckLogin() const
{
    if (UserName.empty()) return;
    if (Security == ssNone)
        throw Exception("A login is never sent over an unencrypted connection: choose STARTTLS or TLS");
    // PLAIN separates the user name and the password with NUL.
    if (UserName.find('\0') != std::string::npos || Password.find('\0') != std::string::npos)
        throw Exception("NUL in the user name or the password: the login is refused");
}

// The first line of the reply greets; every other one names an extension.
void TSmtpClient::LearnCapabilities()
{
    FCapabilities.clear();
    for (size_t i = 1; i < FReplyLines.size(); ++i) {
        std::string capability = FReplyLines[i].substr(std::min<size_t>(4, FReplyLines[i].size()));
        capability.erase(capability.find_last_not_of("\r\n") + 1);
        std::transform(capability.begin(), capability.end(), capability.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        FCapabilities.push_back(std::move(capability));
    }
}

bool TSmtpClient::Offers(std::string_view keyword) const
{
    return std::any_of(FCapabilities.begin(), FCapabilities.end(), [&](const std::string& capability) {
        const std::vector<std::string> words = Words(capability);
        return !words.empty() && words[0] == keyword;
    });
}

// "AUTH PLAIN LOGIN", and the "AUTH=PLAIN LOGIN" of older servers.
std::vector<std::string> TSmtpClient::AuthMechanisms() const
{
    std::vector<std::string> mechanisms;
    for (const std::string& capability : FCapabilities) {
        std::vector<std::string> words = Words(capability);
        if (words.empty()) continue;
        if (words[0].rfind("AUTH=", 0) == 0)
            words[0].erase(0, 5);
        else if (words[0] == "AUTH")
            words.erase(words.begin());
        else
            continue;
        mechanisms.insert(mechanisms.end(), words.begin(), words.end());
    }
    return mechanisms;
}

void TSmtpClient::StartEncryption()
{
    if (!Offers("STARTTLS")) throw Exception("The server does not offer STARTTLS");
    const std::string reply = Transaction("STARTTLS");
    if (ReplyNumber() != 220) throw Exception(reply);
    StartTls(CaFile);
    // What the server said in the clear may have been changed on the way:
    // it is forgotten and asked again over TLS (RFC 3207).
    FCapabilities.clear();
    Hello("EHLO");
    LearnCapabilities();
}

void TSmtpClient::Login()
{
    const std::vector<std::string> mechanisms = AuthMechanisms();
    const auto offered = [&](std::string_view name) {
        return std::find(mechanisms.begin(), mechanisms.end(), name) != mechanisms.end();
    };
    std::string reply;
    if (offered("PLAIN")) {
        const std::string response = Base64(std::string(1, '\0') + UserName + '\0' + Password);
        reply = Exchange("AUTH PLAIN " + response, false, std::string("AUTH PLAIN ") + Masked);
    } else if (offered("LOGIN")) {
        reply = Transaction("AUTH LOGIN");
        if (ReplyNumber() == 334) reply = Exchange(Base64(UserName), false, Masked);
        if (ReplyNumber() == 334) reply = Exchange(Base64(Password), false, Masked);
    } else {
        throw Exception("The server offers no login by AUTH PLAIN or AUTH LOGIN");
    }
    if (ReplyNumber() == 235) return;
    // A server that asks for more is told that the exchange is over (RFC 4954),
    // so that it takes the QUIT that follows as a command.
    if (ReplyNumber() == 334) Transaction("*");
    throw Exception(reply);
}
