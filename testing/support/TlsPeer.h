#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace pvtest {

// A loopback TLS server on 127.0.0.1, port 0, served by a thread of the test;
// each accepted connection gets a thread of its own. Everything stops with
// stop() or the destructor; every wait is bounded.
class TlsPeer {
public:
    enum class Mode {
        Echo,           // sends back what it reads
        Silent,         // accepts the TCP connection and never speaks TLS
        GreetAndPause,  // after the handshake sends the greeting, then only waits
        GreetAndClose,  // after the handshake sends the greeting and closes (close_notify)
        GreetAndDrop,   // after the handshake sends the greeting and closes the socket, no close_notify
        Script          // after the handshake runs Options::script on the connection
    };

    // One connection after its handshake, as a script sees it.
    class Conn {
    public:
        Conn(TlsPeer& peer, SSL* ssl, int fd) : m_peer(peer), m_ssl(ssl), m_fd(fd) {}
        // The peer is being stopped: a script should return.
        bool stopping() const;
        // What arrives within the time-out, at most max bytes; empty on
        // time-out, close or stop.
        std::string readSome(size_t max, int timeoutMs);
        // Exactly n bytes, or fewer when the time-out passes first (from the
        // start of the call), the client closes or the peer stops.
        std::string readExact(size_t n, int timeoutMs);
        // All bytes; false when they did not all go.
        bool write(const std::string& bytes);
        // Waits until bytes or the client's close can be read; false when the
        // time-out passes or the peer stops first.
        bool waitReadable(int timeoutMs);
        // True once a read has seen the client close its end.
        bool clientClosed() const { return m_clientClosed; }
        int fd() const { return m_fd; }

    private:
        TlsPeer& m_peer;
        SSL* m_ssl;
        int m_fd;
        bool m_clientClosed = false;
    };
    using ScriptFn = std::function<void(Conn&)>;

    struct Options {
        std::string certFile;
        std::string keyFile;
        // CA of the client certificates; with requireClientCert a client must present one.
        std::string caFile;
        bool requireClientCert = false;
        Mode mode = Mode::Echo;
        std::string greeting;
        // Protocol bounds (TLS1_2_VERSION, ...); 0 leaves OpenSSL's default.
        int minVersion = 0;
        int maxVersion = 0;
        // Security level 0 whatever the versions, so that the server can use a
        // certificate the default level refuses (it always is below TLS 1.2).
        bool securityLevel0 = false;
        // Bound of the server's handshake.
        int handshakeTimeoutMs = 5000;
        // Serve each connection on the accept thread, one after the other
        // (no thread start per connection; for measurements).
        bool serveOnAcceptThread = false;
        // Session id context of the server's sessions; empty leaves it unset,
        // and a server that verifies clients then refuses every TLS 1.2
        // resumption with a fatal alert (as OpenSSL servers do).
        std::string sessionIdContext = "pvtest";
        // The script of Mode::Script.
        ScriptFn script;
    };

    explicit TlsPeer(Options options);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    // Listens and starts the accept thread; false (see error()) on failure.
    bool start();
    void stop();
    uint16_t port() const { return m_port; }
    std::string error() const;

    int accepted() const { return m_accepted.load(); }
    int handshakesOk() const { return m_handshakesOk.load(); }
    int handshakesFailed() const { return m_handshakesFailed.load(); }
    // A client certificate was presented in the last completed handshake.
    bool lastClientCertSeen() const { return m_clientCert.load(); }
    // Bytes echoed over all connections.
    int64_t echoed() const { return m_echoed.load(); }

private:
    void acceptLoop();
    void serve(int fd);
    void setError(const std::string& text);

    Options m_opt;
    SSL_CTX* m_ctx = nullptr;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    std::mutex m_lock;
    std::vector<std::thread> m_conns;
    std::string m_error;
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_handshakesOk{0};
    std::atomic<int> m_handshakesFailed{0};
    std::atomic<bool> m_clientCert{false};
    std::atomic<int64_t> m_echoed{0};
};

} // namespace pvtest
