#include "testing/castles_sim/CastlesSim.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "testing/support/TcpPeer.h"

namespace pvtest {

struct CastlesSim::Shared {
    std::vector<Step> script;
    mutable std::mutex lock;
    std::vector<std::string> requests;
};

std::string CastlesSim::buildFrame(const std::string& id, int block, const std::string& body) {
    char head[32];
    std::snprintf(head, sizeof head, "%08d:", static_cast<int>(body.size()));
    char blk[16];
    std::snprintf(blk, sizeof blk, ":%04d;", block);
    return std::string(1, '\x02') + head + id + blk + body + std::string(1, '\x03');
}

namespace {

// Reads one request frame: head up to ';', then the stated body and ETX.
std::string readRequest(TcpPeer::Conn& c) {
    std::string frame = c.readExact(1 + 8 + 1, CastlesSim::REQUEST_WAIT_MS);
    if (frame.size() < 10)
        return frame;
    const long length = std::strtol(frame.substr(1, 8).c_str(), nullptr, 10);
    // The id and the block digits up to ';'.
    for (int i = 0; i < 16 && (frame.empty() || frame.back() != ';'); ++i) {
        const std::string b = c.readExact(1, CastlesSim::REQUEST_WAIT_MS);
        if (b.empty())
            return frame;
        frame += b;
    }
    if (length > 0 && length < (1 << 20))
        frame += c.readExact(static_cast<size_t>(length) + 1, CastlesSim::REQUEST_WAIT_MS);
    return frame;
}

} // namespace

CastlesSim::CastlesSim(std::vector<Step> script) : m_shared(std::make_shared<Shared>()) {
    m_shared->script = std::move(script);
    std::shared_ptr<Shared> shared = m_shared;
    m_peer = std::make_unique<TcpPeer>([shared](TcpPeer::Conn& c) {
        const std::string request = readRequest(c);
        {
            std::lock_guard<std::mutex> g(shared->lock);
            shared->requests.push_back(request);
        }
        for (const Step& s : shared->script) {
            if (c.stopping())
                return;
            switch (s.kind) {
            case Step::Frame:
                c.write(buildFrame("P", s.block, s.bytes));
                break;
            case Step::Raw:
                c.write(s.bytes);
                break;
            case Step::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
                break;
            case Step::Close:
                c.close();
                return;
            }
        }
        c.close();
    });
}

CastlesSim::~CastlesSim() { stop(); }

uint16_t CastlesSim::port() const { return m_peer->port(); }

void CastlesSim::stop() { m_peer->stop(); }

std::vector<std::string> CastlesSim::requests() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->requests;
}

int CastlesSim::connections() const { return m_peer->connections(); }

bool CastlesSim::waitFinished(int n, int timeoutMs) const { return m_peer->waitFinished(n, timeoutMs); }

} // namespace pvtest
