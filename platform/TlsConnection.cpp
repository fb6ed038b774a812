#include "platform/TlsConnection.h"

#include "platform/Exceptions.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace {

using TLink = TTlsConnection::TLink;

TLink& LinkOf(BIO* bio)
{
    return *static_cast<TLink*>(BIO_get_data(bio));
}

int LinkWrite(BIO* bio, const char* data, size_t size, size_t* written)
{
    BIO_clear_retry_flags(bio);
    TLink& link = LinkOf(bio);
    ssize_t n;
    do n = send(link.Socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n >= 0) {
        *written = static_cast<size_t>(n);
        return 1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        BIO_set_retry_write(bio);
    else
        link.Error = errno;
    return 0;
}

int LinkRead(BIO* bio, char* data, size_t size, size_t* read)
{
    BIO_clear_retry_flags(bio);
    TLink& link = LinkOf(bio);
    ssize_t n;
    do n = recv(link.Socket, data, size, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        *read = static_cast<size_t>(n);
        return 1;
    }
    if (n == 0)
        link.Ended = true;
    else if (errno == EAGAIN || errno == EWOULDBLOCK)
        BIO_set_retry_read(bio);
    else
        link.Error = errno;
    return 0;
}

long LinkControl(BIO* bio, int command, long, void*)
{
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return LinkOf(bio).Ended ? 1 : 0;
    default:
        return 0;
    }
}

int LinkCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

// Our own reads and writes, not OpenSSL's socket BIO, so that a write to a
// peer that has gone fails with EPIPE instead of raising SIGPIPE, which would
// end the whole process. Made once, used by every connection, released with the process.
const BIO_METHOD* LinkMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "non-blocking socket");
        BIO_meth_set_write_ex(m, LinkWrite);
        BIO_meth_set_read_ex(m, LinkRead);
        BIO_meth_set_ctrl(m, LinkControl);
        BIO_meth_set_create(m, LinkCreate);
        return m;
    }();
    return method;
}

// The reason of the first error OpenSSL has queued, which it then forgets.
std::string QueuedReason()
{
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
    return reason != nullptr ? reason : "unknown error";
}

bool IsIpAddress(const std::string& text)
{
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

} // namespace

TTlsConnection::TTlsConnection(int socket, const std::string& serverName, const std::string& caFile)
{
    FContext = SSL_CTX_new(TLS_client_method());
    if (FContext == nullptr) throw ESockError("TLS unavailable: " + QueuedReason());
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
    // A server that closes without a close notice has closed, as on a plain
    // connection; SMTP's own replies say whether anything was cut short.
    SSL_CTX_set_options(FContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // A write that must be retried may come again from another address, and
    // may be taken in part.
    SSL_CTX_set_mode(FContext, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_default_verify_paths(FContext);
    if (!caFile.empty() && SSL_CTX_load_verify_file(FContext, caFile.c_str()) != 1) {
        const std::string reason = QueuedReason();
        SSL_CTX_free(FContext);
        throw ESockError("Cannot read the CA file \"" + caFile + "\": " + reason);
    }

    FSsl = SSL_new(FContext);
    BIO* bio = BIO_new(LinkMethod());
    FLink.Socket = socket;
    BIO_set_data(bio, &FLink);
    SSL_set_bio(FSsl, bio, bio);
    SSL_set_connect_state(FSsl);
    SSL_set_hostflags(FSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (IsIpAddress(serverName)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), serverName.c_str());
    } else {
        SSL_set_tlsext_host_name(FSsl, serverName.c_str());
        SSL_set1_host(FSsl, serverName.c_str());
    }
}

TTlsConnection::~TTlsConnection()
{
    SSL_free(FSsl);
    SSL_CTX_free(FContext);
}

TTlsConnection::TResult TTlsConnection::Outcome(int result, const char* what)
{
    switch (SSL_get_error(FSsl, result)) {
    case SSL_ERROR_WANT_READ:
        return WantRead;
    case SSL_ERROR_WANT_WRITE:
        return WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return Closed;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        if (FLink.Error != 0) throw SocketError(FLink.Error);
        return Closed;
    default:
        throw ESockError(std::string(what) + QueuedReason());
    }
}

TTlsConnection::TResult TTlsConnection::Handshake()
{
    ERR_clear_error();
    const int result = SSL_connect(FSsl);
    if (result == 1) return Done;
    const long verified = SSL_get_verify_result(FSsl);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        throw ESockError(std::string("The server's certificate did not verify: ") +
                         X509_verify_cert_error_string(verified));
    }
    const TResult outcome = Outcome(result, "TLS handshake failed: ");
    if (outcome == Closed) throw ESockError("TLS handshake failed: the server closed the connection");
    return outcome;
}

TTlsConnection::TResult TTlsConnection::Read(char* buffer, size_t size, size_t& count)
{
    ERR_clear_error();
    count = 0;
    if (SSL_read_ex(FSsl, buffer, size, &count) == 1) return Done;
    return Outcome(0, "TLS read failed: ");
}

TTlsConnection::TResult TTlsConnection::Write(const char* data, size_t size, size_t& count)
{
    ERR_clear_error();
    count = 0;
    if (SSL_write_ex(FSsl, data, size, &count) == 1) return Done;
    return Outcome(0, "TLS write failed: ");
}

bool TTlsConnection::Pending() const
{
    return SSL_has_pending(FSsl) == 1;
}

void TTlsConnection::Close()
{
    if (FClosed) return;
    FClosed = true;
    ERR_clear_error();
    SSL_shutdown(FSsl);
    ERR_clear_error();
}

std::string TTlsConnection::Description() const
{
    return std::string(SSL_get_version(FSsl)) + " " + SSL_get_cipher_name(FSsl);
}
