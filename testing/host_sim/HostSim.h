// A processing or terminal-management host for the host links' tests, on
// 127.0.0.1 with a port the system picks, served on its own thread. Each
// connection reads requests by the chosen framing and answers each with the
// next reply of the script:
//   Tms  a 4-byte header whose bytes 1 and 2 carry a 10-bit body length
//        (7 bits each, 3 of byte 1 counted), then the body;
//   Iso  4 ASCII digits of the body length, then the body;
//   Raw  whatever one read brings.
// Every request is recorded whole. Also a TLS host (echo) with the test
// PKI's server certificate or its wrong-name one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/support/TcpPeer.h"
#include "testing/support/TestPki.h"
#include "testing/support/TlsPeer.h"

namespace pvtest {

class HostSim {
public:
    enum class Framing { Tms, Iso, Raw };

    struct Reply {
        enum class Act {
            Send,      // the bytes at once
            Bytewise,  // the bytes one at a time, a short pause between
            Silent,    // nothing; the connection stays open
            Close,     // the bytes (if any), then the connection is closed (FIN)
            Reset,     // the connection is reset (RST)
        };
        Act act = Act::Send;
        std::string bytes;
        // Pause before the reply.
        int delayMs = 0;
    };

    struct Options {
        Framing framing = Framing::Raw;
        // One reply for each request, in order, over all connections; when
        // they run out the host stays silent, or echoes each request.
        std::vector<Reply> replies;
        bool echoAfter = false;
        // Pause between the bytes of a Bytewise reply.
        int bytewisePauseMs = 2;
    };

    explicit HostSim(Options options);
    ~HostSim();
    HostSim(const HostSim&) = delete;
    HostSim& operator=(const HostSim&) = delete;

    uint16_t port() const { return m_peer->port(); }
    void stop() { m_peer->stop(); }

    // The requests read so far, each whole (header included).
    std::vector<std::string> requests() const;
    // Waits until n requests have been read.
    bool waitRequests(size_t n, int timeoutMs) const;
    // Waits until n replies have been written whole.
    bool waitRepliesSent(size_t n, int timeoutMs) const;
    int connections() const { return m_peer->connections(); }
    bool waitConnections(int n, int timeoutMs) const { return m_peer->waitConnections(n, timeoutMs); }
    bool waitFinished(int n, int timeoutMs) const { return m_peer->waitFinished(n, timeoutMs); }

    // Helpers for scripts.
    static Reply send(std::string bytes, int delayMs = 0) { return {Reply::Act::Send, std::move(bytes), delayMs}; }
    static Reply bytewise(std::string bytes) { return {Reply::Act::Bytewise, std::move(bytes), 0}; }
    static Reply silent() { return {Reply::Act::Silent, std::string(), 0}; }
    static Reply close(std::string bytes = std::string()) { return {Reply::Act::Close, std::move(bytes), 0}; }
    static Reply reset() { return {Reply::Act::Reset, std::string(), 0}; }
    // A terminal-management answer: the header announcing the body, then the body.
    static std::string tmsFrame(const std::string& body, unsigned char byte0 = 0, unsigned char byte3 = 0);
    // An ISO answer: 4 digits of the body's length, then the body.
    static std::string isoFrame(const std::string& body);

private:
    void serve(TcpPeer::Conn& conn);
    // One request by the framing; empty when the client closed, the host
    // stops or nothing whole arrived.
    std::string readRequest(TcpPeer::Conn& conn);
    // The next reply, or none when they ran out.
    bool nextReply(Reply& out);

    Options m_opts;
    std::unique_ptr<TcpPeer> m_peer;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::vector<std::string> m_requests;
    size_t m_nextReply = 0;
    size_t m_repliesSent = 0;
};

// A TLS host that echoes what it reads, with the test PKI's "localhost" and
// 127.0.0.1 certificate, or with the one that names another host.
class HostSimTls {
public:
    explicit HostSimTls(bool wrongName = false);
    ~HostSimTls();
    HostSimTls(const HostSimTls&) = delete;
    HostSimTls& operator=(const HostSimTls&) = delete;

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    uint16_t port() const { return m_peer ? m_peer->port() : 0; }
    const TestPki& pki() const { return m_pki; }
    int handshakesOk() const { return m_peer ? m_peer->handshakesOk() : 0; }
    int handshakesFailed() const { return m_peer ? m_peer->handshakesFailed() : 0; }
    int64_t echoed() const { return m_peer ? m_peer->echoed() : 0; }

private:
    TestPki m_pki;
    std::unique_ptr<TlsPeer> m_peer;
    bool m_ok = false;
    std::string m_error;
};

} // namespace pvtest
