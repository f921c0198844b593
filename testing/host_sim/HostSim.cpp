/*
 * Acts as the host in link tests: a scripted TCP peer reads framed requests and answers them from
 * a list of replies, and a TLS peer echoes what it gets. For a connection the TCP peer calls
 * serve, which loops: read a request, record it, take the next reply, act on it. The recorded
 * requests, the reply cursor and the sent count are shared by the connections and the test's own
 * thread, so they are touched under m_lock, and m_cv wakes the waiting calls.
 */
#include "testing/host_sim/HostSim.h"

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pvtest {

namespace {

// Each request must arrive within this time once it has begun.
constexpr int REQUEST_TMOUT_MS = 5000;
// Poll step of the wait for a request's first bytes.
constexpr int POLL_MS = 100;

} // namespace

HostSim::HostSim(Options options) : m_opts(std::move(options)) {
    TcpPeer::Options po;
    po.mode = TcpPeer::Mode::Script;
    po.script = [this](TcpPeer::Conn& conn) { serve(conn); };
    m_peer = std::make_unique<TcpPeer>(po);
}

HostSim::~HostSim() {
    // The script uses m_lock, m_cv and m_requests, which are destroyed before m_peer, so the peer
    // is stopped while they still exist.
    m_peer->stop();
}

// A 300-byte body gives byte 1 = 2 and byte 2 = 44, as 2 * 128 + 44 = 300. Ten bits hold at most
// 1023; a 1024-byte body would announce 0.
std::string HostSim::tmsFrame(const std::string& body, unsigned char byte0, unsigned char byte3) {
    const size_t n = body.size();
    std::string out;
    out += static_cast<char>(byte0);
    out += static_cast<char>((n >> 7) & 0x07);
    out += static_cast<char>(n & 0x7F);
    out += static_cast<char>(byte3);
    return out + body;
}

std::string HostSim::isoFrame(const std::string& body) {
    char head[16];
    std::snprintf(head, sizeof(head), "%04u", static_cast<unsigned>(body.size() % 10000));
    return std::string(head, 4) + body;
}

std::vector<std::string> HostSim::requests() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

// Counts Send replies alone: Bytewise and Close replies never raise the count. False means the
// time ran out first.
bool HostSim::waitRepliesSent(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_repliesSent >= n; });
}

bool HostSim::waitRequests(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}

bool HostSim::nextReply(Reply& out) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_nextReply >= m_opts.replies.size())
        return false;
    // The cursor moves on here, so a reply is used up even when writing it fails later.
    out = m_opts.replies[m_nextReply++];
    return true;
}

std::string HostSim::readRequest(TcpPeer::Conn& conn) {
    std::string first;
    // The first bytes may take any time; the rest must follow soon.
    while (first.empty()) {
        if (conn.stopping() || conn.clientClosed())
            return std::string();
        // With a header, one byte is taken so that nothing of a following request is swallowed.
        // Raw has no boundaries: two requests that arrive together are recorded as one.
        first = conn.readSome(m_opts.framing == Framing::Raw ? 64 * 1024 : 1, POLL_MS);
    }
    if (m_opts.framing == Framing::Raw)
        return first;
    std::string head = first + conn.readExact(3, REQUEST_TMOUT_MS);
    if (head.size() < 4)
        return std::string();
    size_t bodyLen = 0;
    if (m_opts.framing == Framing::Tms) {
        bodyLen = ((static_cast<unsigned char>(head[1]) & 0x07u) << 7) + (static_cast<unsigned char>(head[2]) & 0x7Fu);
    } else {
        // "0025" gives 25. Text that does not start with a number gives 0, and the header alone is
        // then the request.
        const int n = std::atoi(head.c_str());
        bodyLen = n > 0 ? static_cast<size_t>(n) : 0;
    }
    const std::string body = bodyLen > 0 ? conn.readExact(bodyLen, REQUEST_TMOUT_MS) : std::string();
    if (body.size() < bodyLen)
        return std::string();
    return head + body;
}

void HostSim::serve(TcpPeer::Conn& conn) {
    for (;;) {
        const std::string req = readRequest(conn);
        if (req.empty())
            return;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Recorded before the reply is chosen or delayed, so waitRequests can return while the
            // answer is still pending.
            m_requests.push_back(req);
        }
        m_cv.notify_all();
        Reply reply;
        if (!nextReply(reply)) {
            if (!m_opts.echoAfter)
                continue;
            reply = send(req);
        }
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        switch (reply.act) {
            case Reply::Act::Send:
                if (!conn.write(reply.bytes))
                    return;
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    ++m_repliesSent;
                }
                m_cv.notify_all();
                break;
            case Reply::Act::Bytewise:
                for (char c : reply.bytes) {
                    if (!conn.write(static_cast<const void*>(&c), size_t{1}))
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_opts.bytewisePauseMs));
                }
                break;
            case Reply::Act::Silent:
                break;
            case Reply::Act::Close:
                if (!reply.bytes.empty())
                    conn.write(reply.bytes);
                conn.close();
                return;
            case Reply::Act::Reset: {
                // Linger switched on with a time of 0 makes close drop unsent data and send RST
                // instead of the usual FIN.
                struct linger lg;
                lg.l_onoff = 1;
                lg.l_linger = 0;
                ::setsockopt(conn.fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
                conn.close();
                return;
            }
        }
    }
}

HostSimTls::HostSimTls(bool wrongName) {
    if (!m_pki.ok()) {
        m_error = "test PKI: " + m_pki.error();
        return;
    }
    TlsPeer::Options o;
    // Certificate and key are switched together, since a key fits only its own certificate.
    o.certFile = wrongName ? m_pki.wrongCert() : m_pki.serverCert();
    o.keyFile = wrongName ? m_pki.wrongKey() : m_pki.serverKey();
    o.mode = TlsPeer::Mode::Echo;
    m_peer = std::make_unique<TlsPeer>(o);
    if (!m_peer->start()) {
        m_error = "TLS peer: " + m_peer->error();
        return;
    }
    m_ok = true;
}

HostSimTls::~HostSimTls() {
    if (m_peer)
        m_peer->stop();
}

} // namespace pvtest
