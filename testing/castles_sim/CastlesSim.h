// The local pin-pad server NLKSRV of the Castles driver, on 127.0.0.1 (port
// chosen by the system), one connection per request, on the TCP line of
// ScriptedPeer. Each connection reads the request frame (recorded), then
// plays the steps of the script in order: send a frame of a block number
// and body, send raw bytes, pause, or close. After the last step the
// connection is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/support/ScriptedPeer.h"

namespace pvtest {

struct CastlesStep {
    enum Kind { Frame, Raw, Pause, Close } kind = Frame;
    int block = 0;       // Frame
    std::string bytes;   // Frame: body; Raw: the bytes as they stand
    int ms = 0;          // Pause
};

class CastlesSim : public ScriptedPeerOf<CastlesStep> {
public:
    using Step = CastlesStep;
    static Step frame(int block, std::string body) { return Step{Step::Frame, block, std::move(body), 0}; }
    static Step raw(std::string bytes) { return Step{Step::Raw, 0, std::move(bytes), 0}; }
    static Step pause(int ms) { return Step{Step::Pause, 0, std::string(), ms}; }
    static Step close() { return Step{Step::Close, 0, std::string(), 0}; }

    // The server frame: STX, 8 length digits, ':', id, ':', 4 block digits,
    // ';', body, ETX.
    static std::string buildFrame(const std::string& id, int block, const std::string& body);

    // How long a connection waits for the request frame.
    static constexpr int REQUEST_WAIT_MS = 5000;

    explicit CastlesSim(std::vector<Step> script);
    ~CastlesSim() override;

    // The request frames received, one per connection (whole frames).
    std::vector<std::string> requests() const;

protected:
    bool opening(PeerLine& line) override;
    SharedStep sharedOf(const Step& step) const override;
    Go playStep(PeerLine& line, size_t index, const Step& step) override;
    void closing(PeerLine& line) override;

private:
    std::vector<std::string> m_requests;
};

} // namespace pvtest
