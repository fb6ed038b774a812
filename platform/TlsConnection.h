#pragma once

#include <cstddef>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

// TLS 1.2 or newer as a client over a connected non-blocking socket that the
// caller owns and waits on: no operation here waits, each says what it needs
// before it can go on. The server's certificate must chain to the system's
// trust store or to the CA file, and must name the server: a host name among
// its DNS names, an IP address among its IP entries.
class TTlsConnection {
public:
    enum TResult {
        Done,       // the operation is complete
        WantRead,   // call again once the socket is readable
        WantWrite,  // call again once the socket is writable
        Closed,     // the peer has ended the connection
    };

    // Fails with ESockError when the CA file cannot be read.
    TTlsConnection(int socket, const std::string& serverName, const std::string& caFile);
    ~TTlsConnection();
    TTlsConnection(const TTlsConnection&) = delete;
    TTlsConnection& operator=(const TTlsConnection&) = delete;

    // Done once the handshake is complete and the certificate verified; a
    // certificate that does not verify, or any other failure, is an ESockError.
    TResult Handshake();
    // Done with count > 0 bytes read.
    TResult Read(char* buffer, size_t size, size_t& count);
    // Done with count > 0 bytes taken.
    TResult Write(const char* data, size_t size, size_t& count);
    // True when bytes are buffered here that the socket no longer shows.
    bool Pending() const;
    // Sends the close notice once, without waiting for the peer's.
    void Close();
    // The protocol version and cipher, for a transcript.
    std::string Description() const;

    // The socket as OpenSSL's reads and writes see it.
    struct TLink {
        int Socket = -1;
        bool Ended = false;  // the peer has closed its side
        int Error = 0;       // errno of the last failed call
    };

private:
    TResult Outcome(int result, const char* what);

    ssl_ctx_st* FContext = nullptr;
    ssl_st* FSsl = nullptr;
    TLink FLink;
    bool FClosed = false;
};
