#include "testing/castles_sim/CastlesSim.h"

#include <cstdio>
#include <cstdlib>

namespace pvtest {

std::string CastlesSim::buildFrame(const std::string& id, int block, const std::string& body) {
    char head[32];
    std::snprintf(head, sizeof head, "%08d:", static_cast<int>(body.size()));
    char blk[16];
    std::snprintf(blk, sizeof blk, ":%04d;", block);
    return std::string(1, '\x02') + head + id + blk + body + std::string(1, '\x03');
}

// The steps go on while the driver closes; only a stop ends them.
CastlesSim::CastlesSim(std::vector<Step> script) : ScriptedPeerOf(Line::Tcp, Options{true, false}) {
    setSteps(std::move(script));
    open();
}

CastlesSim::~CastlesSim() {
    stop();
}

// Reads the request frame (head up to ';', then the stated body and ETX)
// and records what came of it.
bool CastlesSim::opening(PeerLine& line) {
    std::string frame = line.read(1 + 8 + 1, REQUEST_WAIT_MS);
    if (frame.size() >= 10) {
        const long length = std::strtol(frame.substr(1, 8).c_str(), nullptr, 10);
        // The id and the block digits up to ';'.
        bool whole = true;
        for (int i = 0; i < 16 && (frame.empty() || frame.back() != ';'); ++i) {
            const std::string b = line.read(1, REQUEST_WAIT_MS);
            if (b.empty()) {
                whole = false;
                break;
            }
            frame += b;
        }
        if (whole && length > 0 && length < (1 << 20))
            frame += line.read(static_cast<size_t>(length) + 1, REQUEST_WAIT_MS);
    }
    auto g = hold();
    m_requests.push_back(frame);
    return true;
}

CastlesSim::SharedStep CastlesSim::sharedOf(const Step& step) const {
    return SharedStep::byKind(step.kind, Step::Pause, Step::Close, step.ms);
}

CastlesSim::Go CastlesSim::playStep(PeerLine& line, size_t index, const Step& step) {
    (void)index;
    switch (step.kind) {
    case Step::Frame:
        line.write(buildFrame("P", step.block, step.bytes));
        break;
    default:  // Raw
        line.write(step.bytes);
        break;
    }
    return Go::On;
}

// The connection is closed after the last step.
void CastlesSim::closing(PeerLine& line) {
    line.close();
}

std::vector<std::string> CastlesSim::requests() const {
    auto g = hold();
    return m_requests;
}

} // namespace pvtest
